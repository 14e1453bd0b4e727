// The tab "Курс валют": the currency grid, filled by the currency stage.
#pragma once

#include "app/tabs/grid_tab.h"

namespace nimbra::app {

class CurrencyTab : public GridTab {
public:
    explicit CurrencyTab(QWidget* parent = nullptr)
        : GridTab(Parts{}, parent)
    {
    }
};

} // namespace nimbra::app
