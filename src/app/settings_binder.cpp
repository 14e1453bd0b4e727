#include "settings_binder.h"

#include "program/settings_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include <climits>
#include <stdexcept>

namespace nimbra::app {

using program::IntRange;
using program::Settings;
using program::SettingKey;

SettingSpinBox::SettingSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void SettingSpinBox::setSettingRange(IntRange range)
{
    if (range.bounded())
        setRange(range.min, range.max);
    else
        setRange(INT_MIN, INT_MAX);
}

void SettingSpinBox::takeMinimumUnlessNumber()
{
    bool ok = false;
    lineEdit()->text().trimmed().toInt(&ok);
    if (!ok)
        setValue(minimum());
}

void SettingSpinBox::focusOutEvent(QFocusEvent* event)
{
    takeMinimumUnlessNumber();
    QSpinBox::focusOutEvent(event);
}

void SettingSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        takeMinimumUnlessNumber();
    QSpinBox::keyPressEvent(event);
}

std::vector<std::string> textLines(const QString& text)
{
    std::vector<std::string> lines;
    if (text.isEmpty())
        return lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
    return lines;
}

QString joinLines(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const auto& line : lines)
        list << QString::fromStdString(line);
    return list.join(QLatin1Char('\n'));
}

namespace {

// The control of `key` as the type its kind needs, or std::logic_error.
template <class Control>
Control* controlAs(QWidget* control, const SettingKey& key)
{
    if (auto* typed = dynamic_cast<Control*>(control))
        return typed;
    throw std::logic_error("the control of setting " + key.name() + " is a " + control->metaObject()->className());
}

} // namespace

void SettingsBinder::bindTable(QWidget* root, Settings& settings)
{
    for (const SettingKey& key : program::settingKeys()) {
        QWidget* control = root->findChild<QWidget*>(QString::fromStdString(key.name()));
        if (!control)
            continue;
        bindKey(control, key, settings);
        boundKeys_.push_back(key.name());
    }
}

void SettingsBinder::bindKey(QWidget* control, const SettingKey& key, Settings& s)
{
    using program::SettingKind;
    switch (key.kind) {
    case SettingKind::Flag:
        bind(controlAs<QCheckBox>(control, key), key.flag(s));
        return;
    case SettingKind::Number:
        if (auto* list = dynamic_cast<QComboBox*>(control)) {
            bindIndex(list, key.number(s));
        } else {
            auto* box = controlAs<SettingSpinBox>(control, key);
            if (key.followingRange)
                followRange(box, key, s);
            else
                box->setSettingRange(key.range);
            bind(box, key.number(s));
        }
        return;
    case SettingKind::Text:
    case SettingKind::Password:
        if (auto* list = dynamic_cast<QComboBox*>(control))
            bind(list, key.text(s));
        else
            bind(controlAs<QLineEdit>(control, key), key.text(s));
        return;
    case SettingKind::Lines:
        bind(controlAs<QPlainTextEdit>(control, key), key.lines(s));
        return;
    }
}

void SettingsBinder::followRange(SettingSpinBox* box, const SettingKey& key, Settings& s)
{
    auto follow = [box, &key, &s] { box->setSettingRange(key.rangeIn(s)); };
    follow();
    rangeFollowers_.push_back(follow);
    refreshers_.push_back(follow); // before the box's own refresher shows the value
}

void SettingsBinder::rangesChanged()
{
    for (const auto& follow : rangeFollowers_)
        follow();
}

void SettingsBinder::bind(QCheckBox* box, bool& field)
{
    QObject::connect(box, &QCheckBox::toggled, box, [&field](bool on) { field = on; });
    refreshers_.push_back([box, &field] {
        const QSignalBlocker block(box);
        box->setChecked(field);
    });
}

void SettingsBinder::bind(QSpinBox* box, int& field)
{
    QObject::connect(box, &QSpinBox::valueChanged, box, [&field](int v) { field = v; });
    refreshers_.push_back([box, &field] {
        const QSignalBlocker block(box);
        box->setValue(field);
        field = box->value(); // what the box can hold
    });
}

void SettingsBinder::bind(QLineEdit* edit, std::string& field)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [&field](const QString& t) { field = t.toStdString(); });
    refreshers_.push_back([edit, &field] {
        const QSignalBlocker block(edit);
        edit->setText(QString::fromStdString(field));
        edit->setCursorPosition(0); // long texts show their beginning
    });
}

void SettingsBinder::bind(QComboBox* box, std::string& field)
{
    QObject::connect(box, &QComboBox::currentTextChanged, box,
                     [&field](const QString& t) { field = t.toStdString(); });
    refreshers_.push_back([box, &field] {
        const QSignalBlocker block(box);
        box->setCurrentText(QString::fromStdString(field));
    });
}

void SettingsBinder::bindIndex(QComboBox* box, int& field)
{
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [&field](int index) {
        if (index >= 0)
            field = index;
    });
    refreshers_.push_back([box, &field] {
        const QSignalBlocker block(box);
        box->setCurrentIndex(field);
        field = box->currentIndex(); // what the list can hold
    });
}

void SettingsBinder::bind(QPlainTextEdit* edit, std::vector<std::string>& lines)
{
    // A list's length may be another field's range (the next information line).
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this, edit, &lines] {
        lines = textLines(edit->toPlainText());
        rangesChanged();
    });
    refreshers_.push_back([edit, &lines] {
        const QSignalBlocker block(edit);
        edit->setPlainText(joinLines(lines));
    });
}

void SettingsBinder::afterRefresh(std::function<void()> rule)
{
    refreshers_.push_back(std::move(rule));
}

void SettingsBinder::refresh()
{
    for (const auto& r : refreshers_)
        r();
}

} // namespace nimbra::app
