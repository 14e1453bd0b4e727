// The tab "Введение": what the program does, in a few words.
#pragma once

#include <QWidget>

namespace nimbra::app {

class IntroTab : public QWidget {
public:
    explicit IntroTab(QWidget* parent = nullptr);
};

} // namespace nimbra::app
