/*
 * Edits the preset, command and prompt of one summary provider configuration, below a fixed
 * warning. Each binding pairs a getter with a setter for one value of context.configuration, so
 * the view keeps no copy beyond what its inputs display. refresh() reads the values again through
 * the bindings, and the constructor ends with it to fill the inputs for the first time.
 */
#include "views/settings/CLISettingsView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "summary/providers/CLIConfig.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/components/WrappingRow.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsWidgets.hpp"
#include "views/settings/SummaryProviderSettingsViewContext.hpp"

namespace corvane {

namespace controls = SummaryProviderSettingsControls;

namespace {

// Only tints the banner's background; its text and symbol use the darker ink below.
const QColor kOrange{255, 149, 0};
// The warning's text and symbol: a dark orange that reads at 5.5:1 on the banner's pale orange
// (the orange itself gave 2:1, under the 4.5:1 text needs).
const QColor kWarningInk{154, 82, 0};
// Room for a preset's whole command ("codex exec --sandbox read-only") beside the preset.
constexpr int kCommandLeastWidth = 300;

}  // namespace

// command_ is made from commandBinding_, so the binding must exist first. The order of declaration
// in the class ensures that, not the order written here.
CLISettingsView::CLISettingsView(SummaryProviderSettingsViewContext context, QWidget* parent)
    : SummaryProviderSettingsView(parent),
      presetBinding_(controls::field(context.configuration, &cliCommandPreset, &setCLICommandPreset)),
      commandBinding_(controls::field(context.configuration, &cliCommandLine, &setCLICommandLine)),
      preset_(new ChoicePicker(SettingsWidgets::text("Preset"))),
      command_(controls::boundLineEdit(commandBinding_, QStringLiteral("codex exec"),
                                       SettingsWidgets::text("Command"))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* banner = new RoundedBox(this);
    QColor fill = kOrange;
    // A tenth of full opacity, set on a copy because kOrange is const.
    fill.setAlphaF(0.1);
    banner->setFill(fill);
    banner->setRadius(8);
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(8, 8, 8, 8);
    bannerRow->setSpacing(8);
    auto* icon = new QLabel(banner);
    icon->setTextFormat(Qt::PlainText);
    // Takes the caption font's pixel size, so the symbol keeps in step with the text beside it.
    SymbolIcons::apply(*icon, "exclamationmark.shield", kWarningInk, CVTypography::caption().pixelSize());
    // Aligned to the top because the text wraps: a centred symbol would sink away from the first
    // line.
    bannerRow->addWidget(icon, 0, Qt::AlignTop);
    bannerText_ = ViewStyle::label(
        SettingsWidgets::text(
            "CLI providers receive the full meeting transcript. Corvane wraps it as untrusted "
            "content and runs presets with restricted tools, but use only CLI tools and models you "
            "trust."),
        CVTypography::caption(), kWarningInk, banner);
    bannerText_->setWordWrap(true);
    bannerRow->addWidget(bannerText_, 1);
    banner_ = banner;
    layout->addWidget(banner_);

    // The titles are for display; the second values are the strings that presetBinding_ reads and
    // writes, so changing one changes what is stored.
    preset_->setChoices({{SettingsWidgets::text("Codex"), QStringLiteral("codex")},
                         {SettingsWidgets::text("Claude"), QStringLiteral("claude")},
                         {SettingsWidgets::text("opencode"), QStringLiteral("opencode")},
                         {SettingsWidgets::text("Custom"), QStringLiteral("custom")}});
    preset_->setFixedWidth(160);
    // Each pick goes to the binding's setter at once; this view has no save step of its own.
    connect(preset_, &ChoicePicker::picked, this,
            [this](const QVariant& value) { presetBinding_.set(value.toString().toStdString()); });

    // Beside the preset where the details column leaves the command a usable width, else under it
    // at the full width (the window's smallest size): a command is read whole, not in a slit.
    auto* second = new WrappingRow(12, 10);
    second->addCell(controls::labeledField(
        SettingsWidgets::text("Preset"),
        SettingsWidgets::text("Preset fills a trusted command template. Use Custom only when "
                              "you know exactly what command should run."),
        preset_));
    auto* command =
        controls::labeledField(SettingsWidgets::text("Command"),
                               SettingsWidgets::text("CLI presets return Markdown through stdout. "
                                                     "Custom commands run from the transcript folder "
                                                     "and may return stdout or write summary.md."),
                               command_);
    command->setMinimumWidth(kCommandLeastWidth);
    second->addCell(command, 1);
    layout->addWidget(second);
    // The last argument receives the editor. prompt_ is null until then, so this has to come
    // before refresh(), which calls into it.
    layout->addWidget(controls::promptEditor(
        controls::optionalStringBinding(controls::field(context.configuration, &cliPrompt, &setCLIPrompt),
                                        std::string(CLIDefaults::prompt)),
        78, &prompt_));
    refresh();
}

// Shows what the getters return now, so a value changed elsewhere, or altered by its setter,
// replaces what the inputs displayed.
void CLISettingsView::refresh() {
    preset_->setValue(QString::fromStdString(presetBinding_.get()));
    controls::refreshLineEdit(*command_, commandBinding_);
    prompt_->refresh();
}

}  // namespace corvane
