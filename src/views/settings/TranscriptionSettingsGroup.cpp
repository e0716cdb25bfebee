/*
 * Lays out the transcription page once in the constructor and afterwards only updates those
 * widgets from the page model. Control goes round in one direction: a control the user moves hands
 * a change to the model's working copy, and the model's changed signal runs refresh, which writes
 * model state back into the widgets. The widgets therefore hold no settings of their own. Model
 * file status and download progress come through the same refresh, and showing the page asks the
 * model for a new status. Writing values back must not count as a user edit, so refresh silences
 * the two number controls while it sets them.
 */
#include "views/settings/TranscriptionSettingsGroup.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "dashboard/SettingsPageModel.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/components/SettingsToggleRow.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsGroup.hpp"
#include "views/settings/SettingsWidgets.hpp"

namespace corvane {

namespace {

// The slider moves in steps of 0.05 from 0.1 to 1.0: whole steps from 2 to 20.
constexpr double kThresholdStep = 0.05;

// Word wrap lets these long sentences break within the card instead of setting its minimum width.
// The label gets its parent when the caller adds it to a layout.
QLabel* caption(const QString& text) {
    auto* label = ViewStyle::label(text, CVTypography::caption(), CVDesign::secondaryText());
    label->setWordWrap(true);
    return label;
}

}  // namespace

// fields_ is handed the member model_, not the parameter, so model_ has to be declared before
// fields_ in the class.
TranscriptionSettingsGroup::TranscriptionSettingsGroup(SettingsPageModel& model, QWidget* parent)
    : QWidget(parent), model_(model), fields_(model_, *this) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsGroup::spacingFor(SettingsCategory::transcription));

    // The card starts without a parent; adding it to the page layout further down makes this
    // widget its owner.
    auto* card = new RoundedBox;
    card->setFill(CVDesign::black(0.025));
    card->setRadius(8);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    cardLayout->setSpacing(10);
    auto* header = SettingsWidgets::row(12);
    symbol_ = new QLabel;
    symbol_->setTextFormat(Qt::PlainText);
    symbol_->setFixedSize(24, 24);
    header->addWidget(symbol_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(ViewStyle::label(SettingsWidgets::text("Recognition model"),
                                       CVTypography::bodySemibold(), CVDesign::primaryText()));
    // Text and colour here are placeholders until refresh sets both, as with the other labels made
    // from an empty string.
    state_ = ViewStyle::label(QString(), CVTypography::bodyMedium(), CVDesign::red());
    titles->addWidget(state_);
    header->addLayout(titles);
    header->addStretch(1);
    download_ = new QPushButton;
    download_->setFont(CVTypography::bodyMedium());
    download_->setMinimumHeight(30);
    SettingsWidgets::outline(*download_);
    header->addWidget(download_, 0, Qt::AlignTop);
    cardLayout->addLayout(header);
    cardLayout->addWidget(
        caption(SettingsWidgets::text("Corvane uses pocketsphinx with the US English models of the "
                                      "pocketsphinx-en-us package, linked into place on "
                                      "first use. Recognition runs locally on this computer.")));
    cardLayout->addWidget(
        caption(SettingsWidgets::text("The model recognises English only and cannot tell speakers apart; the "
                                      "speaker settings below are passed to "
                                      "the recognition tool as they are.")));
    auto* pathRow = SettingsWidgets::row(8);
    pathRow->addWidget(ViewStyle::label(SettingsWidgets::text("Path:"), CVTypography::captionSemibold(),
                                        CVDesign::secondaryText()));
    path_ = new ElidedLabel(QString(), CVTypography::mono(), CVDesign::secondaryText(), Qt::ElideMiddle);
    // The Ignored policy drops the label's own width hint, so a long path cannot widen the page.
    // The stretch of 1 then gives it the rest of the row, and it elides in the middle, keeping
    // both the start and the end of the path readable.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pathRow->addWidget(path_, 1);
    cardLayout->addLayout(pathRow);
    auto* sizeRow = SettingsWidgets::row(12);
    size_ = ViewStyle::label(QString(), CVTypography::caption(), CVDesign::secondaryText());
    missing_ = ViewStyle::label(QString(), CVTypography::caption(), CVDesign::secondaryText());
    sizeRow->addWidget(size_);
    sizeRow->addWidget(missing_);
    sizeRow->addStretch(1);
    cardLayout->addLayout(sizeRow);
    message_ = SettingsWidgets::messageLabel(card);
    cardLayout->addWidget(message_);
    layout->addWidget(card);

    voiceProcessing_ = new SettingsToggleRow(
        SettingsWidgets::text("Microphone voice processing"),
        SettingsWidgets::text(
            "If you record without headphones, turn this on to reduce speaker echo in the microphone "
            "track. Leave it off when using headphones."),
        SettingsWidgets::text(
            "Applies the audio server's echo cancellation to the microphone. It can reduce echo and "
            "background noise, but may slightly change voice tone."),
        false);
    layout->addWidget(voiceProcessing_);

    auto* speakers = new QWidget;
    auto* speakersRow = new QHBoxLayout(speakers);
    speakersRow->setContentsMargins(0, 0, 0, 0);
    speakersRow->setSpacing(12);
    mode_ = new ChoicePicker(SettingsWidgets::text("Speakers"));
    // The second string of each pair is the value kept in the working copy. refresh compares it
    // with "fixed" to decide whether the count is shown, so the two places must change together.
    mode_->setChoices({{SettingsWidgets::text("Auto-detect"), QStringLiteral("auto")},
                       {SettingsWidgets::text("From calendar"), QStringLiteral("calendar")},
                       {SettingsWidgets::text("Fixed count"), QStringLiteral("fixed")}});
    mode_->fitWidth(180);
    count_ = new QSpinBox;
    // The range also limits what refresh can display: a stored 12 appears as 10, while the working
    // copy keeps 12 until the user changes the box.
    count_->setRange(1, 10);
    count_->setMaximumWidth(120);
    count_->setFont(CVTypography::field());
    count_->setAccessibleName(SettingsWidgets::text("Fixed count"));
    speakersRow->addWidget(mode_);
    speakersRow->addWidget(count_);
    speakersRow->addStretch(1);
    layout->addWidget(
        new LabeledField(SettingsWidgets::text("Speakers"),
                         SettingsWidgets::text("Controls speaker diarization. Auto-detect lets the model "
                                               "choose; calendar can use participant count; fixed count "
                                               "forces an exact number of speakers."),
                         speakers, SettingsCategory::transcription));

    auto* sensitivity = new QWidget;
    auto* sensitivityLayout = new QVBoxLayout(sensitivity);
    sensitivityLayout->setContentsMargins(0, 0, 0, 0);
    sensitivityLayout->setSpacing(8);
    thresholdValue_ = ViewStyle::label(QString(), CVTypography::mono(), CVDesign::secondaryText());
    auto* valueRow = SettingsWidgets::row(0);
    valueRow->addStretch(1);
    valueRow->addWidget(thresholdValue_);
    sensitivityLayout->addLayout(valueRow);
    threshold_ = new QSlider(Qt::Horizontal);
    threshold_->setRange(2, 20);
    threshold_->setSingleStep(1);
    // Qt's default page step of 10 would move the threshold by 0.5, half the scale, on one click
    // in the groove. With 1, a click moves it by 0.05 like an arrow key.
    threshold_->setPageStep(1);
    threshold_->setAccessibleName(SettingsWidgets::text("Speaker Sensitivity"));
    sensitivityLayout->addWidget(threshold_);
    auto* scale = SettingsWidgets::row(4);
    const auto scaleLabel = [](const char* text) {
        return ViewStyle::label(SettingsWidgets::text(text), CVTypography::caption(),
                                CVDesign::secondaryText());
    };
    scale->addWidget(scaleLabel("0.1 = more speakers"));
    scale->addStretch(1);
    scale->addWidget(scaleLabel("0.35 = balanced (default)"));
    scale->addStretch(1);
    scale->addWidget(scaleLabel("1.0 = fewer speakers"));
    sensitivityLayout->addLayout(scale);
    layout->addWidget(
        new LabeledField(SettingsWidgets::text("Speaker Sensitivity"),
                         SettingsWidgets::text("Lower values split speech into more speakers. Higher "
                                               "values merge similar voices and produce fewer speakers."),
                         sensitivity, SettingsCategory::transcription));

    // Captures only this, so the slots below can keep copies of it after the constructor returns.
    const auto edit = [this](const std::function<void(SettingsWorkingCopy&)>& change) {
        model_.editSettingsCopy(change);
    };
    connect(download_, &QPushButton::clicked, this, [this] { model_.downloadTranscriptionModels(); });
    // The two bound controls are filled by fields_.show in refresh. The count and the slider are
    // wired by hand below and set by hand there.
    fields_.bind(*voiceProcessing_, &SettingsWorkingCopy::microphoneVoiceProcessingEnabled);
    fields_.bind(*mode_, &SettingsWorkingCopy::fluidAudioSTTSpeakersMode);
    // Connected only after setRange, which had already moved the box from 0 to 1 and the slider
    // from 0 to 2. Connected earlier, those jumps would have been written into the working copy as
    // edits.
    connect(count_, &QSpinBox::valueChanged, this, [edit](int value) {
        edit([value](SettingsWorkingCopy& copy) { copy.fluidAudioSTTSpeakersCount = value; });
    });
    // Turns whole steps into the stored value: step 7 gives 7 * 0.05 = 0.35. refresh does the
    // reverse.
    connect(threshold_, &QSlider::valueChanged, this, [edit](int steps) {
        edit([steps](SettingsWorkingCopy& copy) { copy.fluidAudioSTTThreshold = steps * kThresholdStep; });
    });
    connect(&model_, &SettingsPageModel::changed, this, &TranscriptionSettingsGroup::refresh);
    // Fills the widgets now, since no changed signal has reached this page yet.
    refresh();
}

// Runs on every show, also when a minimised window is restored, so the status is asked for again
// each time. Nothing is redrawn here; the labels follow when the model emits changed.
void TranscriptionSettingsGroup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.refreshTranscriptionModelStatus();
}

// Must only read the model. An edit made from here could emit changed and call refresh again
// without end.
void TranscriptionSettingsGroup::refresh() {
    const TranscriptionModelsState& models = model_.transcriptionModels();
    const TranscriptionModelStatus& status = models.status;
    const bool downloading = models.isDownloading;
    // Depends on installation alone, so downloading again over installed models keeps the green
    // check mark.
    SymbolIcons::apply(*symbol_, status.isInstalled ? "checkmark.circle.fill" : "arrow.down.circle",
                       status.isInstalled ? CVDesign::green() : CVDesign::accent(), 22);
    state_->setText(SettingsWidgets::text(status.isInstalled ? "Installed" : "Not installed"));
    ViewStyle::setColor(*state_, QPalette::WindowText,
                        status.isInstalled ? CVDesign::green() : CVDesign::red());
    download_->setEnabled(!downloading);
    // A running download takes precedence over the installed state, so a repeated download also
    // reads as downloading.
    download_->setText(SettingsWidgets::text(downloading          ? "Downloading\u2026"
                                             : status.isInstalled ? "Download again"
                                                                  : "Download models"));
    // The icon is cleared during a download and has to be applied again afterwards, because the
    // button persists between refreshes.
    if (downloading)
        download_->setIcon(QIcon());
    else
        SymbolIcons::apply(*download_, "arrow.down.circle", CVDesign::primaryText(), 14);
    path_->setText(QString::fromStdString(status.modelsDirectoryURL.string()));
    // Zero and negative sizes both read as not downloaded.
    size_->setText(status.installedSizeBytes < 1
                       ? SettingsWidgets::text("Cache size: not downloaded")
                       : SettingsWidgets::format(
                             "Cache size: %@", {DashboardFormatters::byteCount(status.installedSizeBytes)}));
    missing_->setVisible(!status.isInstalled);
    // The number goes in after text() returns, so text() is handed the same constant string
    // whatever the count.
    missing_->setText(
        SettingsWidgets::text("Missing files: %d")
            .replace(QStringLiteral("%d"), QString::number(status.missingRelativePaths.size())));
    const auto& message = models.message;
    // Without a message the label is hidden and also emptied, so no old text is left in it.
    message_->setVisible(message.text.has_value());
    message_->setText(QString::fromStdString(message.text.value_or("")));
    ViewStyle::setColor(*message_, QPalette::WindowText,
                        message.isError ? CVDesign::red() : CVDesign::green());

    const auto& copy = model_.settingsCopy();
    fields_.show(copy);
    // Hiding the box leaves the stored count alone, so it is still there when the user returns to
    // the fixed mode.
    count_->setVisible(copy.fluidAudioSTTSpeakersMode == "fixed");
    {
        // setValue emits valueChanged when the value differs, and that slot would write the
        // control's limited or rounded value into the working copy. A stored threshold of 0.37
        // would become 0.35 merely by being displayed. The blockers last until the end of this
        // block.
        const QSignalBlocker countBlocker(count_);
        count_->setValue(int(copy.fluidAudioSTTSpeakersCount));
        const QSignalBlocker sliderBlocker(threshold_);
        // Rounds to the nearest step, because the division can land just below a whole number and
        // plain truncation would then show 0.35 as step 6. A value between steps goes to the
        // nearest: 0.37 / 0.05 = 7.4 gives 7. The slider limits anything outside 2 to 20.
        threshold_->setValue(int(std::lround(copy.fluidAudioSTTThreshold / kThresholdStep)));
    }
    // Prints the stored value, not the slider's position, so 0.37 reads as 0.37 while the handle
    // stands at step 7.
    thresholdValue_->setText(QString::asprintf("%.2f", copy.fluidAudioSTTThreshold));
}

}  // namespace corvane
