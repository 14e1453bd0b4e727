// The tab "Инфо Линии": the information lines printed one per fax page in
// turn, and the number of the line for the next page.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace nimbra::program {
struct Settings;
}

namespace nimbra::app {

class SettingsBinder;
class SettingSpinBox;

class InfoLinesTab : public QWidget {
public:
    explicit InfoLinesTab(QWidget* parent = nullptr);

    void bind(SettingsBinder& binder, program::Settings& settings);

    QPlainTextEdit* lines() const { return lines_; }
    SettingSpinBox* nextLine() const { return next_; } // "Следующая информационная линия: "

private:
    QPlainTextEdit* lines_;
    SettingSpinBox* next_;
};

} // namespace nimbra::app
