// The tab "Города": the towns grid with its navigator and refresh button.
#pragma once

#include "app/tabs/grid_tab.h"

namespace nimbra::app {

class TownsTab : public GridTab {
public:
    explicit TownsTab(QWidget* parent = nullptr)
        : GridTab(Parts{.navigator = true, .refresh = true}, parent)
    {
    }
};

} // namespace nimbra::app
