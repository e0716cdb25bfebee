/*
 * Shows the local HTTP API's switch, base URL and key, with buttons to reveal, copy and regenerate
 * the key and to open the docs. User actions go to the model, and refresh() writes the model's
 * state back into the widgets whenever changed fires. The one piece of state kept here is whether
 * the key is revealed, held in the reveal button's checked flag. Copy actions read from the model
 * and not from the widgets, so a masked key does not affect them.
 */
#include "views/settings/LocalHTTPAPISettingsView.hpp"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "dashboard/SettingsPageModel.hpp"
#include "views/components/LinkButton.hpp"
#include "views/components/SettingsActionButton.hpp"
#include "views/components/SettingsReadOnlyField.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsWidgets.hpp"

namespace corvane {

namespace {

const QColor kSystemBlue{0, 122, 255};

}  // namespace

// Several widgets are created without a parent; they get one when the layouts below take them in.
LocalHTTPAPISettingsView::LocalHTTPAPISettingsView(SettingsPageModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      header_(new SwitchHeader(SettingsWidgets::text("Local HTTP API"), CVTypography::itemTitle(), this)),
      details_(new QWidget(this)),
      baseURL_(new SettingsReadOnlyField(QString())),
      apiKey_(new SettingsReadOnlyField(QString())),
      reveal_(new QToolButton),
      docs_(new LinkButton(SettingsWidgets::text("API Docs"), CVTypography::bodyMedium(), kSystemBlue)),
      regenerate_(new SettingsActionButton(SettingsWidgets::text("Regenerate Key"))),
      copy_(new SettingsActionButton(SettingsWidgets::text("Copy"))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(header_);
    layout->addWidget(details_);

    auto* details = new QVBoxLayout(details_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(12);
    // The category is passed explicitly because LabeledField defaults to summary, which would set
    // a gap of 4 instead of 6.
    details->addWidget(
        new LabeledField(SettingsWidgets::text("Base URL"),
                         SettingsWidgets::text("Local endpoint for external tools and automations. It "
                                               "listens on this computer only unless network access is "
                                               "explicitly configured."),
                         baseURL_, SettingsCategory::automation));
    auto* keyRow = new QWidget;
    auto* keyLayout = new QHBoxLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(8);
    keyLayout->addWidget(apiKey_, 1);
    // Starts unchecked, so the key is masked when the view opens.
    reveal_->setCheckable(true);
    reveal_->setFixedSize(38, 38);
    reveal_->setAccessibleName(SettingsWidgets::text("Show API key"));
    reveal_->setToolTip(reveal_->accessibleName());
    keyLayout->addWidget(reveal_);
    details->addWidget(
        new LabeledField(SettingsWidgets::text("API Key"),
                         SettingsWidgets::text("Required in X-API-Key for Local HTTP API requests. "
                                               "Regenerate it if a tool should lose access."),
                         keyRow, SettingsCategory::automation));
    // The buttons become children of details_ once addLayout() joins this row to the details
    // layout.
    auto* actions = SettingsWidgets::row(12);
    actions->addWidget(docs_);
    actions->addStretch(1);
    actions->addWidget(regenerate_);
    actions->addWidget(copy_);
    details->addLayout(actions);
    docs_->setAccessibleName(SettingsWidgets::text("API Docs"));
    regenerate_->setAccessibleName(SettingsWidgets::text("Regenerate Key"));
    copy_->setAccessibleName(SettingsWidgets::text("Copy"));

    // Edits just this field of the working copy and leaves the other settings as they are.
    connect(header_, &SwitchHeader::toggled, this, [this](bool on) {
        model_.editSettingsCopy([on](SettingsWorkingCopy& copy) { copy.localHTTPAPIEnabled = on; });
    });
    connect(baseURL_, &SettingsReadOnlyField::copyRequested, this,
            [this] { model_.copyToPasteboard(model_.localAPIBaseURL()); });
    // Takes the key from the working copy, since the field may be showing bullets or a dash.
    connect(apiKey_, &SettingsReadOnlyField::copyRequested, this,
            [this] { model_.copyToPasteboard(model_.settingsCopy().localApiKey); });
    // Revealing changes nothing in the model, so no changed signal would follow; the button has to
    // trigger the redraw itself. Qt drops the bool argument, and refresh() reads isChecked()
    // instead.
    connect(reveal_, &QToolButton::toggled, this, &LocalHTTPAPISettingsView::refresh);
    connect(docs_, &LinkButton::clicked, this, [this] { model_.openURL(model_.apiDocsURL()); });
    connect(regenerate_, &SettingsActionButton::clicked, this, [this] { model_.regenerateLocalApiKey(); });
    // Builds two lines for pasting into a tool's setup: with URL U and key K, "Base URL: U" and
    // then "X-API-Key: K".
    connect(copy_, &SettingsActionButton::clicked, this, [this] {
        model_.copyToPasteboard("Base URL: " + model_.localAPIBaseURL() +
                                "\nX-API-Key: " + model_.settingsCopy().localApiKey);
    });
    connect(&model_, &SettingsPageModel::changed, this, &LocalHTTPAPISettingsView::refresh);
    // The fields were built with empty strings, so they need a first fill before any signal
    // arrives.
    refresh();
}

// An empty key gives a dash whether revealed or not. A masked key gives one bullet per character
// up to 24: 10 characters show 10 bullets, 40 show 24, so longer keys neither stretch the field
// nor show their length.
QString LocalHTTPAPISettingsView::displayedKey(const QString& key, bool revealed) {
    if (key.isEmpty()) return QStringLiteral("\u2014");
    return revealed ? key : QString(qMin<qsizetype>(key.size(), 24), QChar(0x2022));
}

// Rebuilds the whole display from the model and the reveal button, so it can run at any time and
// in response to any change.
void LocalHTTPAPISettingsView::refresh() {
    const auto& copy = model_.settingsCopy();
    header_->setOn(copy.localHTTPAPIEnabled);
    SettingsWidgets::setDimmed(*details_, !copy.localHTTPAPIEnabled, 0.45);
    baseURL_->setValue(QString::fromStdString(model_.localAPIBaseURL()));
    const QString key = QString::fromStdString(copy.localApiKey);
    apiKey_->setValue(displayedKey(key, reveal_->isChecked()));
    SymbolIcons::apply(*reveal_, reveal_->isChecked() ? "eye.slash" : "eye", CVDesign::primaryText(), 16);
    reveal_->setToolTip(SettingsWidgets::text(reveal_->isChecked() ? "Hide API key" : "Show API key"));
    // Without a key the copied text would have an empty X-API-Key line, so the button is off.
    copy_->setEnabled(!key.isEmpty());
}

}  // namespace corvane
