// The tab "Отчет": the daily report grid under its title, with a refresh button.
#pragma once

#include "app/tabs/grid_tab.h"

namespace nimbra::app {

class ReportTab : public GridTab {
public:
    explicit ReportTab(QWidget* parent = nullptr)
        : GridTab(Parts{.title = QStringLiteral("Сводный отчёт об отправке за сегодняшний день"), .refresh = true, .readOnly = true}, parent)
    {
    }
};

} // namespace nimbra::app
