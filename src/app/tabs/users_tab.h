// The tab "Пользователи": the subscriber grid with its navigator, refresh button and search box.
#pragma once

#include "app/tabs/grid_tab.h"

namespace nimbra::app {

class UsersTab : public GridTab {
public:
    explicit UsersTab(QWidget* parent = nullptr)
        : GridTab(Parts{.navigator = true, .refresh = true, .search = true}, parent)
    {
    }
};

} // namespace nimbra::app
