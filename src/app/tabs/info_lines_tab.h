// The tab "Инфо Линии": the information lines printed one per fax page in
// turn, and the number of the line for the next page.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace nimbra::app {

class SettingSpinBox;

class InfoLinesTab : public QWidget {
public:
    // Both controls are named for their keys of the settings table, which
    // the binder ties them to (the next line's range follows the text).
    explicit InfoLinesTab(QWidget* parent = nullptr);

    QPlainTextEdit* lines() const { return lines_; }
    SettingSpinBox* nextLine() const { return next_; } // "Следующая информационная линия: "

private:
    QPlainTextEdit* lines_;
    SettingSpinBox* next_;
};

} // namespace nimbra::app
