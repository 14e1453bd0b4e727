// The settings table: every key of Nimbra.ini in the file's order, with the
// field of Settings it fills, its default and, for a number, the range of its
// spin box. Reading and writing the file (settings_file.cpp), the defaults of
// a new Settings and the binder of the settings tabs all walk this one table.
//
// A key is one row of the table in settings_table.cpp, in its section's block,
// plus its field in settings.h (and, on a tab, a control made with
// forSetting(), app/settings_binder.h):
//
//   sip.number("MediaTimeout", &Sip::MediaTimeout, 30, {5, 600}),
//   web.password("Password", &Web::Password, "Пароль веб-страницы (Password)"),
#pragma once

#include "program/settings.h"

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace nimbra::program {

// What a key holds, and how the file writes it.
enum class SettingKind {
    Flag,     // bool: "1" or "0"; any non-zero number reads as on
    Number,   // int in decimal; a value outside the range is clamped when read
    Text,     // a string as it stands
    Password, // a string sealed by the password vault; one in the clear is read as it is
    Lines,    // a list: a count key, then one numbered key per entry (InfoLines1, ...)
};

// Which entries of a list the file keeps.
enum class LinesRule {
    Every,           // all of them, empty ones too (the recipients)
    NoTrailingEmpty, // trailing empty entries are not saved (the information lines)
    Trimmed,         // each entry trimmed, empty ones dropped, read and saved (the fax lines)
};

struct SettingKey {
    // The field a key fills, found in a Settings object.
    using FieldRef = std::variant<bool*, int*, std::string*, std::vector<std::string>*>;
    using Default = std::variant<bool, int, std::string>;

    std::string section;
    std::string key;               // of a list, its numbered key ("InfoLines")
    SettingKind kind = SettingKind::Text;
    std::function<FieldRef(Settings&)> field;
    Default byDefault;             // a list starts empty
    IntRange range;                // of a number
    // A range that follows other fields (the next information line): read
    // after them, since the table is read in order.
    std::function<IntRange(const Settings&)> followingRange;
    // The default is what the field holds when the file is read (the design-time
    // contents of the currency controls), not byDefault.
    bool defaultsToCurrent = false;
    std::string countKey;          // of a list ("InfoLinesCount")
    LinesRule linesRule = LinesRule::Every;
    std::string label;             // how the log names a password

    bool& flag(Settings& s) const { return *std::get<bool*>(field(s)); }
    int& number(Settings& s) const { return *std::get<int*>(field(s)); }
    std::string& text(Settings& s) const { return *std::get<std::string*>(field(s)); }
    std::vector<std::string>& lines(Settings& s) const { return *std::get<std::vector<std::string>*>(field(s)); }
    bool flag(const Settings& s) const { return flag(const_cast<Settings&>(s)); }
    int number(const Settings& s) const { return number(const_cast<Settings&>(s)); }
    const std::string& text(const Settings& s) const { return text(const_cast<Settings&>(s)); }
    const std::vector<std::string>& lines(const Settings& s) const { return lines(const_cast<Settings&>(s)); }

    // The range of a number as the other fields of `s` stand now.
    IntRange rangeIn(const Settings& s) const { return followingRange ? followingRange(s) : range; }
    // Puts the default into the field.
    void setDefault(Settings& s) const;
    // "section/key": the name of the control that edits the key.
    std::string name() const { return section + "/" + key; }
};

// Every key, in the order the file is read and written.
const std::vector<SettingKey>& settingKeys();

} // namespace nimbra::program
