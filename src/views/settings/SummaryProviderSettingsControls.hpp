#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings/SummaryProviderConfiguration.hpp"
#include "views/settings/Binding.hpp"

class QLabel;
class QLineEdit;
class QWidget;

namespace corvane {

class LabeledField;
class PromptTextEdit;

// The pieces the provider settings views are built from; no state.
namespace SummaryProviderSettingsControls {

// A binding to one typed field of the entry: reading decodes the payload, writing replaces that
// field (the accessor also makes the entry of its kind).
template <typename Value>
Binding<Value> field(const Binding<SummaryProviderConfiguration>& configuration,
                     Value (*read)(const SummaryProviderConfiguration&),
                     void (*write)(SummaryProviderConfiguration&, Value)) {
    return {[configuration, read] { return read(configuration.get()); },
            [configuration, write](Value value) {
                auto entry = configuration.get();
                write(entry, std::move(value));
                configuration.set(entry);
            }};
}

// Reads the value or the default; writes the text as given, untrimmed, empty included.
Binding<std::string> optionalStringBinding(Binding<std::optional<std::string>> binding, std::string fallback);
Binding<std::int64_t> optionalIntBinding(Binding<std::optional<std::int64_t>> binding, std::int64_t fallback);

// The label (with its help icon when there is help) above the control, 4 apart.
LabeledField* labeledField(const QString& title, const std::optional<QString>& help, QWidget* content);
// "Prompt" over the prompt editor of the given height.
LabeledField* promptEditor(Binding<std::string> text, int height, PromptTextEdit** editor = nullptr);
// One dimmed caption line, cut at the end.
QWidget* compactHelpText(const QString& text);

// A single-line field bound to a text: writes every edit, untrimmed.
QLineEdit* boundLineEdit(Binding<std::string> text, const QString& placeholder,
                         const QString& accessibleName);
// Shows the bound text of a field made by boundLineEdit.
void refreshLineEdit(QLineEdit& edit, const Binding<std::string>& text);

}  // namespace SummaryProviderSettingsControls

}  // namespace corvane
