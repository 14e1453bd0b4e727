// The tab "Журнал звонков": the call log grid (read-only) with its navigator, refresh button and search box.
#pragma once

#include "app/tabs/grid_tab.h"

namespace nimbra::app {

class CallLogTab : public GridTab {
public:
    explicit CallLogTab(QWidget* parent = nullptr)
        : GridTab(Parts{.navigator = true, .refresh = true, .search = true, .readOnly = true}, parent)
    {
    }
};

} // namespace nimbra::app
