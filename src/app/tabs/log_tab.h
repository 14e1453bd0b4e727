// The tab "Лог работы": the operator log, read-only, green fixed-pitch text.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace nimbra::app {

class LogTab : public QWidget {
public:
    explicit LogTab(QWidget* parent = nullptr);

    void appendLine(const QString& line);
    QPlainTextEdit* view() const { return view_; }

private:
    QPlainTextEdit* view_;
};

} // namespace nimbra::app
