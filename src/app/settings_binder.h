// Ties the settings controls to the fields of the live Settings object: an
// edit in a control changes its field at once, and refresh() shows the fields
// in the controls (after loading, or after code changed a field) without
// running the controls' change handlers.
#pragma once

#include "program/settings.h"

#include <QSpinBox>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace nimbra::app {

// A spin box for an integer setting: its range, a value typed outside the
// range is corrected to the nearest bound, and a text that is not a number
// reads as the minimum.
class SettingSpinBox : public QSpinBox {
public:
    explicit SettingSpinBox(program::IntRange range, QWidget* parent = nullptr);
    void setSettingRange(program::IntRange range);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A text that is not a whole number becomes the minimum.
    void takeMinimumUnlessNumber();
};

// Lines of a multi-line text box: empty text has none; otherwise one per line.
std::vector<std::string> textLines(const QString& text);
QString joinLines(const std::vector<std::string>& lines);

class SettingsBinder {
public:
    void bind(QCheckBox* box, bool& field);
    void bind(QSpinBox* box, int& field);
    void bind(QLineEdit* edit, std::string& field);
    // An editable drop-down list: its text, whatever the list holds.
    void bind(QComboBox* box, std::string& field);
    // A fixed drop-down list: the number of the chosen entry.
    void bindIndex(QComboBox* box, int& field);
    void bind(QPlainTextEdit* edit, std::vector<std::string>& lines);
    // Runs after every refresh (rules between controls, such as enabling).
    void afterRefresh(std::function<void()> rule);

    void refresh();

private:
    std::vector<std::function<void()>> refreshers_;
};

} // namespace nimbra::app
