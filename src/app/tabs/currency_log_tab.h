// The tab "Журнал валют": the currency log grid (read-only).
#pragma once

#include "app/tabs/grid_tab.h"

namespace nimbra::app {

class CurrencyLogTab : public GridTab {
public:
    explicit CurrencyLogTab(QWidget* parent = nullptr)
        : GridTab(Parts{.readOnly = true}, parent)
    {
    }
};

} // namespace nimbra::app
