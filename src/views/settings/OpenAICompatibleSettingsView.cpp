/*
 * Builds the form for an OpenAI-compatible provider, in which every field edits a binding and
 * keeps no separate copy to save. The address, model and prompt are bound to fields of the
 * configuration entry, while the key has a binding of its own, handed in with the context. After
 * the values change elsewhere, refresh() loads them back into the same controls.
 */
#include "views/settings/OpenAICompatibleSettingsView.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "views/components/WrappingRow.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsWidgets.hpp"
#include "views/settings/SummaryProviderSettingsViewContext.hpp"

namespace corvane {

namespace controls = SummaryProviderSettingsControls;

// Each line edit is built from the binding initialised before it, so the bindings must stay
// declared ahead of the edits in the class. The key's binding is taken from the context as it is,
// without passing through a configuration field as the others do.
OpenAICompatibleSettingsView::OpenAICompatibleSettingsView(SummaryProviderSettingsViewContext context,
                                                           QWidget* parent)
    : SummaryProviderSettingsView(parent),
      apiURLBinding_(controls::optionalStringBinding(
          controls::field(context.configuration, &openAIAPIURL, &setOpenAIAPIURL), "")),
      modelBinding_(controls::optionalStringBinding(
          controls::field(context.configuration, &openAIModel, &setOpenAIModel), "")),
      apiKeyBinding_(context.apiKey),
      apiURL_(controls::boundLineEdit(apiURLBinding_,
                                      QStringLiteral("https://api.example.com/v1/chat/completions"),
                                      SettingsWidgets::text("API URL"))),
      model_(controls::boundLineEdit(modelBinding_, QStringLiteral("openai/gpt-4o"),
                                     SettingsWidgets::text("Model"))),
      apiKey_(controls::boundLineEdit(apiKeyBinding_, QStringLiteral("sk-..."),
                                      SettingsWidgets::text("API Key"))) {
    // Masks the display only: text() still returns the real characters, so the field's content can
    // be compared and stored as usual.
    apiKey_->setEchoMode(QLineEdit::Password);
    model_->setFixedWidth(260);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The address and the model side by side where the column holds both; at the window's usual
    // sizes the model goes under the address, which keeps room for about 40 characters.
    SettingsWidgets::holdAddress(*apiURL_);
    auto* first = new WrappingRow(12, 10);
    first->addCell(controls::labeledField(
                       SettingsWidgets::text("API URL"),
                       SettingsWidgets::text("Chat completions endpoint for an OpenAI-compatible provider, "
                                             "usually ending in /v1/chat/completions."),
                       apiURL_),
                   1);
    first->addCell(
        controls::labeledField(SettingsWidgets::text("Model"),
                               SettingsWidgets::text("Provider model identifier used for summaries. Use "
                                                     "the exact name expected by your API provider."),
                               model_));
    layout->addWidget(first);
    layout->addWidget(controls::labeledField(
        SettingsWidgets::text("API Key"),
        SettingsWidgets::text(
            "Secret token sent to the provider. It is stored through the app secret store and is "
            "not exported in plain settings."),
        apiKey_));
    // The prompt's binding is not kept as a member; it goes to the editor, which is why refresh()
    // reloads the prompt through prompt_. This call sets that pointer, so refresh() must not run
    // before it.
    layout->addWidget(
        controls::promptEditor(controls::optionalStringBinding(
                                   controls::field(context.configuration, &openAIPrompt, &setOpenAIPrompt),
                                   std::string(OpenAICompatibleDefaults::prompt)),
                               88, &prompt_));
}

// Pairs each edit with the binding it was built from. A field added to the form needs its line
// here too, or it would go on showing an old value after an outside change.
void OpenAICompatibleSettingsView::refresh() {
    controls::refreshLineEdit(*apiURL_, apiURLBinding_);
    controls::refreshLineEdit(*model_, modelBinding_);
    controls::refreshLineEdit(*apiKey_, apiKeyBinding_);
    prompt_->refresh();
}

}  // namespace corvane
