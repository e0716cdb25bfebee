#include "views/settings/SettingsSaveFooter.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "dashboard/SettingsPageModel.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/settings/SettingsWidgets.hpp"

namespace corvane {

namespace {

const QColor kSystemRed{255, 59, 48};
const QColor kSystemGreen{52, 199, 89};

}  // namespace

SettingsSaveFooter::SettingsSaveFooter(SettingsPageModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      message_(ViewStyle::label(QString(), CVTypography::bodyMedium(), kSystemGreen, this)),
      save_(new QPushButton(SettingsWidgets::text("Save Settings"), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto* row = SettingsWidgets::row(0);
    row->addStretch(1);
    row->addWidget(save_);
    layout->addLayout(row);
    save_->setFont(CVTypography::bodySemibold());
    save_->setFixedHeight(48);
    save_->setCursor(Qt::PointingHandCursor);
    save_->setAccessibleName(SettingsWidgets::text("Save Settings"));
    SymbolIcons::apply(*save_, "checkmark.circle", CVDesign::white(), 16);
    connect(save_, &QPushButton::clicked, this, [this] { model_.saveSettings(); });
    connect(&model_, &SettingsPageModel::changed, this, &SettingsSaveFooter::refresh);
    refresh();
}

void SettingsSaveFooter::refresh() {
    // While the stored settings cannot be read, that is what the pane has to say.
    const auto readMessage = model_.settingsReadMessage();
    const StatusLine line = readMessage ? StatusLine::error(*readMessage) : model_.statusLine();
    const QString text = QString::fromStdString(line.text.value_or(""));
    const bool fresh = line.text.has_value() && (message_->isHidden() || message_->text() != text);
    message_->setVisible(line.text.has_value());
    message_->setText(text);
    if (fresh) bringMessageIntoView();
    ViewStyle::setColor(*message_, QPalette::WindowText, line.isError ? kSystemRed : kSystemGreen);
    if (!model_.hasUnsavedSettings() && save_->hasFocus()) {
        // Saved, the button goes and the footer holds the focus, beside the message: Return and
        // Space change nothing here. A neighbouring control would act on the Return that saved,
        // pressed again, and the tab strip may be out of view.
        setFocus(Qt::OtherFocusReason);
    }
    save_->setVisible(model_.hasUnsavedSettings());
    const bool canSave = model_.canSaveSettings();
    save_->setEnabled(canSave);
    save_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: none; border-radius: 9px; padding: 0 28px;"
                       " background: %1; }")
            .arg(canSave ? CVDesign::accent().name() : QStringLiteral("rgba(0,0,0,0.08)")));
}

void SettingsSaveFooter::bringMessageIntoView() {
    // The footer stands under the tab's last field, so a line the user did not ask for (a file
    // restored outside, a read error) would otherwise wait below the fold. Scrolled only once the
    // layout has made room for the line, and only as far as it takes.
    QMetaObject::invokeMethod(
        this,
        [this] {
            auto* scroll = SettingsWidgets::scrollArea(*this);
            if (!scroll || message_->isHidden()) return;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            scroll->ensureWidgetVisible(message_, 0, 16);
            // A field being typed in wins over the line: the next keys never land in text out
            // of sight.
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus->testAttribute(Qt::WA_InputMethodEnabled) && scroll->widget() &&
                scroll->widget()->isAncestorOf(focus))
                scroll->ensureWidgetVisible(focus, 0, 16);
        },
        Qt::QueuedConnection);
}

}  // namespace corvane
