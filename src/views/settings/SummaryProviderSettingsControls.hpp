#pragma once
#include <QPlainTextEdit>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings/SummaryProviderConfiguration.hpp"
#include "views/settings/SettingsWidgets.hpp"

class QLabel;
class QLineEdit;

namespace corvane {

class LabeledField;

// What a provider's settings view edits: the entry itself and its typed API key, both held by
// the dashboard until the settings are saved.
struct SummaryProviderSettingsViewContext {
    Binding<SummaryProviderConfiguration> configuration;
    Binding<std::string> apiKey;
};

// The multi-line prompt field: a white rounded box with a faint outline. Every keystroke is
// written at once.
class PromptTextEdit : public QPlainTextEdit {
    Q_OBJECT

  public:
    PromptTextEdit(Binding<std::string> text, int height, QWidget* parent = nullptr);
    // Shows the bound text unless it already reads so.
    void refresh();

  private:
    Binding<std::string> text_;
};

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
