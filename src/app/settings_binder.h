// Ties the settings controls to the fields of the live Settings object: an
// edit in a control changes its field at once, and refresh() shows the fields
// in the controls (after loading, or after code changed a field) without
// running the controls' change handlers.
//
// The settings table (program/settings_table.h) says which field a control
// edits and, for a spin box, its range. A tab names each control after its
// key when it makes it, and bindTable() finds the controls by those names:
//
//   comPort = forSetting("main", "ComPort", new SettingSpinBox(modem));
//   ...
//   binder.bindTable(window, settings);   // every key of the table
//   binder.refresh();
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

namespace nimbra::program {
struct SettingKey;
}

namespace nimbra::app {

// A spin box for an integer setting: a value typed outside its range is
// corrected to the nearest bound, and a text that is not a number reads as the
// minimum. The binder gives it the range of its key.
class SettingSpinBox : public QSpinBox {
public:
    explicit SettingSpinBox(QWidget* parent = nullptr);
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

// Names `control` as the editor of the key `section`/`key` of the settings
// table (of a list, its numbered key: "InfoLines"); returns it.
template <class Control>
Control* forSetting(const char* section, const char* key, Control* control)
{
    control->setObjectName(QString::fromUtf8(section) + QLatin1Char('/') + QString::fromUtf8(key));
    return control;
}

class SettingsBinder {
public:
    // Binds every key of the settings table to the control below `root` named
    // for it (forSetting): a check box for a flag, a spin box (with the key's
    // range) or a fixed drop-down list (the entry's number) for a number, a
    // line edit or an editable drop-down list for a text or password, a
    // multi-line text box for a list. A key without a control is left out;
    // a control of the wrong kind throws std::logic_error.
    void bindTable(QWidget* root, program::Settings& settings);
    // The keys bindTable() found controls for ("section/key").
    const std::vector<std::string>& boundKeys() const { return boundKeys_; }

    // Runs after every refresh (rules between controls, such as enabling).
    void afterRefresh(std::function<void()> rule);

    void refresh();

private:
    void bindKey(QWidget* control, const program::SettingKey& key, program::Settings& settings);
    void bind(QCheckBox* box, bool& field);
    void bind(QSpinBox* box, int& field);
    void bind(QLineEdit* edit, std::string& field);
    // An editable drop-down list: its text, whatever the list holds.
    void bind(QComboBox* box, std::string& field);
    // A fixed drop-down list: the number of the chosen entry.
    void bindIndex(QComboBox* box, int& field);
    void bind(QPlainTextEdit* edit, std::vector<std::string>& lines);
    // A spin box whose range follows other fields: set again at every refresh
    // (before its value) and after every edit of a list.
    void followRange(SettingSpinBox* box, const program::SettingKey& key, program::Settings& settings);
    void rangesChanged();

    std::vector<std::function<void()>> refreshers_;
    std::vector<std::function<void()>> rangeFollowers_;
    std::vector<std::string> boundKeys_;
};

} // namespace nimbra::app
