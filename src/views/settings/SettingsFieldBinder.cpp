/*
 * Connects controls to members of the settings copy with one pair of actions per bind() call. A
 * signal handler carries an edit to the page model through write(), and a stored function carries
 * the copy's value back to the control when show() runs. Which signal is used depends on the
 * control, because show() must not set off another write.
 */
#include "views/settings/SettingsFieldBinder.hpp"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "dashboard/SettingsPageModel.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/SettingsToggleRow.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/settings/SettingsWidgets.hpp"

namespace corvane {

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// The handlers capture this, so the binder must stay alive and at the same address for as long as
// the bound controls can emit.
SettingsFieldBinder::SettingsFieldBinder(SettingsPageModel& model, QObject& context)
    : model_(model), context_(context) {}

template <typename T>
void SettingsFieldBinder::write(T SettingsWorkingCopy::*field, T value) const {
    // The lambda refers to write()'s own parameters and moves the value out, so it has to run
    // once, before write() returns.
    model_.editSettingsCopy([&](SettingsWorkingCopy& copy) { copy.*field = std::move(value); });
}

void SettingsFieldBinder::bind(SettingsToggleRow& row, bool SettingsWorkingCopy::*field) {
    QObject::connect(&row, &SettingsToggleRow::toggled, &context_,
                     [this, field](bool on) { write(field, on); });
    // Holds a plain reference to the control, as the other overloads do, so show() must not be
    // called after a bound control is gone.
    shows_.push_back([&row, field](const SettingsWorkingCopy& copy) { row.setOn(copy.*field); });
}

void SettingsFieldBinder::bind(SwitchHeader& header, bool SettingsWorkingCopy::*field) {
    QObject::connect(&header, &SwitchHeader::toggled, &context_,
                     [this, field](bool on) { write(field, on); });
    shows_.push_back([&header, field](const SettingsWorkingCopy& copy) { header.setOn(copy.*field); });
}

void SettingsFieldBinder::bind(QLineEdit& edit, std::string SettingsWorkingCopy::*field) {
    // textEdited fires for the user's typing and not for setText(), so show() causes no write
    // here.
    QObject::connect(&edit, &QLineEdit::textEdited, &context_,
                     [this, field](const QString& text) { write(field, text.toStdString()); });
    shows_.push_back([&edit, field](const SettingsWorkingCopy& copy) {
        SettingsWidgets::setText(edit, fromUtf8(copy.*field));
    });
}

void SettingsFieldBinder::bind(QPlainTextEdit& edit, std::string SettingsWorkingCopy::*field) {
    // QPlainTextEdit has no signal for user edits alone; textChanged also fires on setPlainText(),
    // hence the blocker below.
    QObject::connect(&edit, &QPlainTextEdit::textChanged, &context_,
                     [this, &edit, field] { write(field, edit.toPlainText().toStdString()); });
    shows_.push_back([&edit, field](const SettingsWorkingCopy& copy) {
        // Setting the same text again would move the cursor of someone typing.
        if (edit.toPlainText().toStdString() == copy.*field) return;
        const QSignalBlocker blocker(&edit);
        edit.setPlainText(fromUtf8(copy.*field));
    });
}

void SettingsFieldBinder::bind(ChoicePicker& picker, std::string SettingsWorkingCopy::*field) {
    QObject::connect(&picker, &ChoicePicker::picked, &context_,
                     [this, field](const QVariant& value) { write(field, value.toString().toStdString()); });
    shows_.push_back(
        [&picker, field](const SettingsWorkingCopy& copy) { picker.setValue(fromUtf8(copy.*field)); });
}

void SettingsFieldBinder::bind(ChoicePicker& picker, std::int64_t SettingsWorkingCopy::*field) {
    // write() deduces T from both arguments, and std::int64_t may be long where toLongLong()
    // returns long long, so the cast makes them agree.
    QObject::connect(&picker, &ChoicePicker::picked, &context_, [this, field](const QVariant& value) {
        write(field, std::int64_t(value.toLongLong()));
    });
    shows_.push_back(
        [&picker, field](const SettingsWorkingCopy& copy) { picker.setValue(int(copy.*field)); });
}

// Updates the controls in the order they were bound; two controls bound to one field both get its
// value.
void SettingsFieldBinder::show(const SettingsWorkingCopy& copy) const {
    for (const auto& show : shows_) show(copy);
}

}  // namespace corvane
