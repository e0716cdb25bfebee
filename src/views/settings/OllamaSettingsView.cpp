/*
 * Builds the form for a local Ollama provider and keeps it in step with two sources: the
 * configuration entry, reached through bindings, and a view model that lists models and reports
 * status. Picks are written through a binding. Model and context picks then run refresh(), which
 * reloads the controls from the bindings and ends in followConfiguration(), where a new context
 * lookup starts if the model or context changed. View model changes take another path, through
 * showViewModel(), which updates the button, the status line and the model list.
 */
#include "views/settings/OllamaSettingsView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "summary/providers/OllamaConfig.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/SegmentedPicker.hpp"
#include "views/components/WrappingRow.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsWidgets.hpp"
#include "views/settings/SummaryProviderSettingsViewContext.hpp"

namespace corvane {

namespace controls = SummaryProviderSettingsControls;

namespace {

// Wraps the numbers as qint64, the same type refresh() passes to setValue(), so stored and offered
// values compare alike. {"16k", 16384} becomes a choice titled "16k" that carries 16384, which the
// picked handlers read back with toLongLong().
ChoicePicker::Choices sizes(const std::vector<std::pair<const char*, std::int64_t>>& options) {
    ChoicePicker::Choices choices;
    for (const auto& [title, value] : options)
        choices.push_back({QString::fromUtf8(title), QVariant::fromValue(qint64(value))});
    return choices;
}

}  // namespace

// The field bindings are built from configuration_, so it must stay declared ahead of them in the
// class: members are initialised in declaration order, whatever the order of this list.
OllamaSettingsView::OllamaSettingsView(
    SummaryProviderSettingsViewContext context,
    std::shared_ptr<const OllamaModelDiscoveryService> modelDiscoveryService, QWidget* parent)
    : SummaryProviderSettingsView(parent),
      configuration_(context.configuration),
      modelBinding_(controls::optionalStringBinding(
          controls::field(configuration_, &ollamaModel, &setOllamaModel), "")),
      contextBinding_(controls::optionalIntBinding(
          controls::field(configuration_, &ollamaContextLength, &setOllamaContextLength),
          OllamaDefaults::contextLength)),
      splitAfterBinding_(controls::optionalIntBinding(
          controls::field(configuration_, &ollamaChunkThreshold, &setOllamaChunkThreshold),
          OllamaDefaults::chunkThreshold)),
      chunkBinding_(controls::optionalIntBinding(
          controls::field(configuration_, &ollamaChunkSize, &setOllamaChunkSize), OllamaDefaults::chunkSize)),
      viewModel_(std::move(modelDiscoveryService)),
      endpoint_(SettingsWidgets::lineEdit(QString(), SettingsWidgets::text("Local Endpoint"))),
      model_(new ChoicePicker(SettingsWidgets::text("Model"))),
      refresh_(new QPushButton(SettingsWidgets::text("Refresh"))),
      context_(
          new SegmentedPicker(SettingsWidgets::text("Context"),
                              sizes({{"16k", 16384}, {"32k", 32768}, {"64k", 65536}, {"128k", 131072}}))),
      splitAfter_(new ChoicePicker(SettingsWidgets::text("Split after"))),
      chunk_(new ChoicePicker(SettingsWidgets::text("Chunk"))),
      // Wrapped: a failed request keeps its cause in view.
      status_(SettingsWidgets::messageLabel()) {
    // The length is passed explicitly, so the conversion does not depend on a terminating zero
    // after the characters.
    endpoint_->setText(QString::fromUtf8(OllamaDefaults::chatURLString.data(),
                                         qsizetype(OllamaDefaults::chatURLString.size())));
    endpoint_->setEnabled(false);
    // The address shows from its start; the field is never edited, so the cursor stays there.
    endpoint_->setCursorPosition(0);
    // The picker is 220 wide; the endpoint beside it takes what is left, at least enough to
    // read an address, else the model goes under it. The context picker's 300 is the most it
    // takes; in a narrow pane it gives way.
    model_->setFixedWidth(220);
    SettingsWidgets::holdAddress(*endpoint_);
    refresh_->setAccessibleName(SettingsWidgets::text("Refresh"));
    context_->setMaximumWidth(300);
    context_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // These sizes are decimal while the context sizes are binary: "16k" is 16000 here but 16384 in
    // the context picker. The same title therefore stands for two different numbers.
    splitAfter_->setChoices(sizes({{"12k", 12000}, {"16k", 16000}, {"24k", 24000}, {"32k", 32000}}));
    splitAfter_->setFixedWidth(90);
    chunk_->setChoices(sizes({{"8k", 8000}, {"12k", 12000}, {"16k", 16000}, {"24k", 24000}}));
    chunk_->setFixedWidth(90);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // Each row wraps where the details column is too narrow for it (the window's smallest size,
    // a long translation): the fields go one under the other rather than past the pane's edge.
    auto* first = new WrappingRow(12, 10);
    first->addCell(
        controls::labeledField(SettingsWidgets::text("Local Endpoint"),
                               SettingsWidgets::text("Fixed Ollama chat endpoint on this computer. Start "
                                                     "Ollama before checking or generating summaries."),
                               endpoint_),
        1);
    // The picker and its button share one widget, so they sit under a single label and wrap as one
    // cell. Added as separate cells, they could end up on different lines.
    auto* modelRow = new QWidget;
    auto* modelLayout = new QHBoxLayout(modelRow);
    modelLayout->setContentsMargins(0, 0, 0, 0);
    modelLayout->setSpacing(8);
    modelLayout->addWidget(model_, 0, Qt::AlignVCenter);
    modelLayout->addWidget(refresh_, 0, Qt::AlignVCenter);
    // Takes up the spare width, which keeps the picker and the button together at the left.
    modelLayout->addStretch(1);
    first->addCell(
        controls::labeledField(SettingsWidgets::text("Model"),
                               SettingsWidgets::text("Ollama model used for summaries. Click Refresh "
                                                     "after pulling a new model."),
                               modelRow));
    layout->addWidget(first);

    auto* second = new WrappingRow(12, 10);
    second->addCell(
        controls::labeledField(SettingsWidgets::text("Context"),
                               SettingsWidgets::text("Recommended: 32k context, split after 16k, chunk "
                                                     "12k. Increase only if the model and memory allow it."),
                               context_));
    // Both size pickers form one cell of the outer row, so they move below the context picker
    // together and can still wrap between themselves. From here on the name hides the sizes()
    // helper, so choices that need the helper have to be built above this line.
    auto* sizes = new WrappingRow(12, 10);
    sizes->addCell(controls::labeledField(
        SettingsWidgets::text("Split after"),
        SettingsWidgets::text("Split long transcripts before sending them to the model."), splitAfter_));
    sizes->addCell(controls::labeledField(
        SettingsWidgets::text("Chunk"),
        SettingsWidgets::text("Chunk size used when summarizing long transcripts."), chunk_));
    second->addCell(sizes);
    layout->addWidget(second);
    layout->addWidget(status_);
    // Fills in prompt_, which is null until now. It has to happen before the first refresh()
    // below, which uses prompt_ without a check.
    layout->addWidget(controls::promptEditor(
        controls::optionalStringBinding(controls::field(configuration_, &ollamaPrompt, &setOllamaPrompt),
                                        std::string(OllamaDefaults::prompt)),
        78, &prompt_));

    // The refresh after the write rebuilds the choices, which drops the "Choose a model" entry
    // once a model is set, and lets followConfiguration() notice the new name.
    connect(model_, &ChoicePicker::picked, this, [this](const QVariant& value) {
        modelBinding_.set(value.toString().toStdString());
        refresh();
    });
    connect(refresh_, &QPushButton::clicked, this, &OllamaSettingsView::refreshModels);
    connect(context_, &SegmentedPicker::picked, this, [this](const QVariant& value) {
        contextBinding_.set(value.toLongLong());
        refresh();
    });
    // The split and chunk sizes are just stored: followConfiguration() compares the model and the
    // context length alone, so these two never call for a new lookup.
    connect(splitAfter_, &ChoicePicker::picked, this,
            [this](const QVariant& value) { splitAfterBinding_.set(value.toLongLong()); });
    connect(chunk_, &ChoicePicker::picked, this,
            [this](const QVariant& value) { chunkBinding_.set(value.toLongLong()); });
    connect(&viewModel_, &OllamaSettingsViewModel::changed, this, &OllamaSettingsView::showViewModel);

    // Recorded before the first refresh(), so that building the form does not look like a change.
    // With both values still unset, a configured model would start a context lookup right here.
    const auto entry = configuration_.get();
    lastModel_ = ollamaModel(entry);
    lastContext_ = ollamaContextLength(entry);
    refresh();
    // Called by hand once, since the changed signal reports later changes and the button and
    // status line need a state to start from.
    showViewModel();
}

// The model list is requested when the form is shown, not when it is built, so a form that is
// never opened sends no such request. A later show tries again while the list is empty and no load
// is running; a list that has entries is left alone until Refresh is clicked.
void OllamaSettingsView::showEvent(QShowEvent* event) {
    SummaryProviderSettingsView::showEvent(event);
    if (viewModel_.models().empty() && !viewModel_.isLoadingModels()) refreshModels();
}

// Hands the view model the model in effect and a callback for the name it settles on. The callback
// stores the name first, so the entry read for the context lookup is the updated one. The lookup
// is started directly because followConfiguration() starts nothing when the name equals the last
// one seen.
void OllamaSettingsView::refreshModels() {
    viewModel_.refreshModels(ollamaEffectiveModel(configuration_.get()), [this](const std::string& name) {
        modelBinding_.set(name);
        viewModel_.refreshContextInfo(configuration_.get());
        refresh();
    });
}

void OllamaSettingsView::refresh() {
    showModelChoices();
    context_->setValue(QVariant::fromValue(qint64(contextBinding_.get())));
    splitAfter_->setValue(QVariant::fromValue(qint64(splitAfterBinding_.get())));
    chunk_->setValue(QVariant::fromValue(qint64(chunkBinding_.get())));
    prompt_->refresh();
    followConfiguration();
}

// Compares the stored optionals, not the values after defaults, so going from unset to an explicit
// number counts as a change even if that number is the default. Moving the context from 16384 to
// 32768 starts one lookup; moving the chunk size from 8000 to 12000 starts none.
void OllamaSettingsView::followConfiguration() {
    const auto entry = configuration_.get();
    const auto model = ollamaModel(entry);
    const auto context = ollamaContextLength(entry);
    if (model == lastModel_ && context == lastContext_) return;
    // Stored before the lookup starts, so another refresh() of the same entry returns early above.
    lastModel_ = model;
    lastContext_ = context;
    viewModel_.refreshContextInfo(entry);
}

void OllamaSettingsView::showViewModel() {
    refresh_->setText(SettingsWidgets::text(viewModel_.isLoadingModels() ? "Refreshing\u2026" : "Refresh"));
    refresh_->setEnabled(!viewModel_.isLoadingModels());
    // A status message takes precedence over the context message, which shows only while there is
    // no status. With neither, the line is hidden, and the layout then keeps no gap for it.
    const auto& message =
        viewModel_.statusMessage() ? viewModel_.statusMessage() : viewModel_.contextMessage();
    status_->setText(message ? QString::fromStdString(*message) : QString());
    status_->setVisible(message.has_value());
    // The model list may have changed.
    showModelChoices();
}

void OllamaSettingsView::showModelChoices() {
    const auto entry = configuration_.get();
    const auto configured = ollamaModel(entry);
    ChoicePicker::Choices choices;
    // The placeholder appears only while no model is set. Its null string compares equal to the
    // empty one passed to setValue() below, so it is the entry that matches. An empty stored name
    // is treated just like an unset one.
    if (!configured || configured->empty())
        choices.push_back({SettingsWidgets::text("Choose a model"), QString()});
    for (const auto& model : viewModel_.models())
        choices.push_back({QString::fromStdString(model.name), QString::fromStdString(model.name)});
    // The list is replaced before the value is set, so the value is applied to the new choices and
    // not to the old ones.
    model_->setChoices(choices);
    model_->setValue(QString::fromStdString(configured.value_or("")));
}

}  // namespace corvane
