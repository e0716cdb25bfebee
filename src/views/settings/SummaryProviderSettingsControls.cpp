/*
 * Builds the small pieces of a provider's settings view on top of bindings, which are pairs of a
 * getter and a setter. A control made here shows what its binding reads and writes the user's
 * edits straight back through it; changes from the other side appear only when the view calls
 * refreshLineEdit.
 */
#include "views/settings/SummaryProviderSettingsControls.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "views/components/ElidedLabel.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/settings/Binding.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/PromptTextEdit.hpp"
#include "views/settings/SettingsWidgets.hpp"

namespace corvane {

namespace SummaryProviderSettingsControls {

// The fallback stands in only for an absent value: an empty string is a value and reads as empty.
// Whatever is written is stored as present, so a write through this binding never brings the
// fallback back.
Binding<std::string> optionalStringBinding(Binding<std::optional<std::string>> binding,
                                           std::string fallback) {
    return {[binding, fallback] { return binding.get().value_or(fallback); },
            [binding](std::string value) { binding.set(std::move(value)); }};
}

Binding<std::int64_t> optionalIntBinding(Binding<std::optional<std::int64_t>> binding,
                                         std::int64_t fallback) {
    return {[binding, fallback] { return binding.get().value_or(fallback); },
            [binding](std::int64_t value) { binding.set(value); }};
}

LabeledField* labeledField(const QString& title, const std::optional<QString>& help, QWidget* content) {
    return new LabeledField(title, help, content, SettingsCategory::summary);
}

// The editor ends up inside the labelled field, so a caller that needs it later, to refresh it for
// instance, gets it through the pointer.
LabeledField* promptEditor(Binding<std::string> text, int height, PromptTextEdit** editor) {
    auto* edit = new PromptTextEdit(std::move(text), height);
    if (editor) *editor = edit;
    return labeledField(
        SettingsWidgets::text("Prompt"),
        SettingsWidgets::text("Instructions sent to the summary provider together with the transcript."),
        edit);
}

QWidget* compactHelpText(const QString& text) {
    return new ElidedLabel(text, CVTypography::caption(), CVDesign::secondaryText(), Qt::ElideRight);
}

QLineEdit* boundLineEdit(Binding<std::string> text, const QString& placeholder,
                         const QString& accessibleName) {
    auto* edit = SettingsWidgets::lineEdit(placeholder, accessibleName);
    refreshLineEdit(*edit, text);
    // Only typing emits textEdited, not setText, so refreshLineEdit cannot set off a write to the
    // binding.
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [text](const QString& value) { text.set(value.toStdString()); });
    return edit;
}

void refreshLineEdit(QLineEdit& edit, const Binding<std::string>& text) {
    SettingsWidgets::setText(edit, QString::fromStdString(text.get()));
}

}  // namespace SummaryProviderSettingsControls

}  // namespace corvane
