#include "views/panes/RecentMeetingRow.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

#include "dashboard/DashboardStatusLabels.hpp"
#include "dashboard/MeetingActions.hpp"
#include "views/components/CompactActionButton.hpp"
#include "views/components/ElidingLineEdit.hpp"
#include "views/components/MenuCurrentItem.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {
namespace {

// The date above the time, or a folder name cut in the middle to at most two lines. Folder names
// have no spaces to wrap at, so the lines are cut wherever the width ends.
class TimestampCell : public QWidget {
  public:
    explicit TimestampCell(QWidget* parent) : QWidget(parent) {
        setFixedWidth(RecentMeetingRow::dateColumnWidth);
        setFont(CVTypography::captionMedium());
    }

    void setLines(const QStringList& lines, bool isFolderName) {
        if (lines == source_ && isFolderName == isFolderName_) return;
        source_ = lines;
        isFolderName_ = isFolderName;
        lines_ = isFolderName ? folderLines(lines.value(0)) : lines;
        update();
    }
    const QStringList& lines() const { return lines_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(CVDesign::secondaryText());
        const QFontMetrics metrics(font());
        const int lineHeight = metrics.height();
        const int spacing = isFolderName_ ? 0 : 1;
        const int total = int(lines_.size()) * lineHeight + std::max(int(lines_.size()) - 1, 0) * spacing;
        int y = (height() - total) / 2;
        for (const QString& line : lines_) {
            painter.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(line, Qt::ElideRight, width()));
            y += lineHeight + spacing;
        }
    }

  private:
    QStringList folderLines(const QString& name) const {
        const QFontMetrics metrics(font());
        const int width = RecentMeetingRow::dateColumnWidth;
        // Two lines' worth, less a little so the break never leaves a sliver on the second line.
        const QString cut = metrics.elidedText(name, Qt::ElideMiddle, 2 * width - metrics.averageCharWidth());
        qsizetype split = 0;
        while (split < cut.size() && metrics.horizontalAdvance(cut.left(split + 1)) <= width) ++split;
        if (split >= cut.size()) return {cut};
        return {cut.left(split), cut.mid(split)};
    }

    QStringList source_;
    QStringList lines_;
    bool isFolderName_ = false;
};

}  // namespace

RecentMeetingRow::RecentMeetingRow(const RecentMeeting& meeting, bool isResummarizing, QWidget* parent)
    : QWidget(parent), meeting_(meeting), isResummarizing_(isResummarizing) {
    setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnSpacing);

    auto* titleCell = new QHBoxLayout;
    titleCell->setSpacing(6);
    title_ = new ElidingLineEdit(fromUtf8(meeting.title), this);
    title_->setFrame(false);
    title_->setFont(CVTypography::bodySemibold());
    title_->setPlaceholderText(text("Meeting title"));
    title_->setAccessibleName(text("Meeting title"));
    title_->setAttribute(Qt::WA_MacShowFocusRect, false);
    {
        QPalette palette = title_->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, CVDesign::primaryText());
        palette.setColor(QPalette::PlaceholderText, CVDesign::secondaryText());
        title_->setPalette(palette);
    }
    title_->setCursorPosition(0);
    connect(title_, &QLineEdit::returnPressed, this, &RecentMeetingRow::renameTitle);
    titleCell->addWidget(title_, 1);
    auto* edit = new QToolButton(this);
    edit->setAutoRaise(true);
    edit->setToolTip(text("Edit meeting title"));
    edit->setAccessibleName(text("Edit meeting title"));
    edit->setFocusPolicy(Qt::NoFocus);
    SymbolIcons::apply(*edit, "pencil", CVDesign::secondaryText(),
                       CVTypography::captionSemibold().pixelSize());
    connect(edit, &QToolButton::clicked, this, [this] {
        title_->setFocus(Qt::OtherFocusReason);
        title_->selectAll();
    });
    edit_ = edit;
    titleCell->addWidget(edit_);
    layout->addLayout(titleCell, 1);

    timestamp_ = new TimestampCell(this);
    timestamp_->setObjectName(QStringLiteral("timestamp"));
    layout->addWidget(timestamp_);

    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setObjectName(QStringLiteral("status"));
    status_->setFixedSize(statusColumnWidth, 24);
    status_->setAlignment(Qt::AlignCenter);
    layout->addWidget(status_);
    layout->addSpacing(statusTrailingPadding - columnSpacing);

    auto* actions = new QWidget(this);
    actions->setFixedWidth(actionsColumnWidth);
    auto* actionsLayout = new QHBoxLayout(actions);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(6);
    actionsLayout->addStretch(1);

    documentButton_ = new QToolButton(actions);
    documentButton_->setObjectName(QStringLiteral("documentMenu"));
    documentButton_->setPopupMode(QToolButton::InstantPopup);
    documentButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    documentButton_->setFont(CVTypography::bodyMedium());
    documentButton_->setFixedWidth(documentMenuWidth);
    // The whole button opens the menu; the style's arrow would only crowd the title out.
    documentButton_->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    menu_ = new QMenu(documentButton_);
    openPrimary_ = menu_->addAction(QString());
    openPrimary_->setIcon(SymbolIcons::tinted("doc.text", CVDesign::primaryText(), 14));
    connect(openPrimary_, &QAction::triggered, this, [this] { emit openPrimaryDocumentRequested(meeting_); });
    openTranscript_ = menu_->addAction(SymbolIcons::tinted("doc.plaintext", CVDesign::primaryText(), 14),
                                       text("Open Transcript"));
    connect(openTranscript_, &QAction::triggered, this, [this] { emit openTranscriptRequested(meeting_); });
    repeatSummary_ =
        menu_->addAction(SymbolIcons::tinted("arrow.clockwise", CVDesign::primaryText(), 14), QString());
    connect(repeatSummary_, &QAction::triggered, this, [this] {
        if (!isBusy() && !MeetingActions::repeatSummaryUnavailableReason(meeting_, isResummarizing_))
            emit repeatSummaryRequested(meeting_);
    });
    reason_ = menu_->addAction(QString());
    reason_->setEnabled(false);
    highlightCurrentItemOnOpen(*menu_);
    documentButton_->setMenu(menu_);
    actionsLayout->addWidget(documentButton_);

    copy_ = new CompactActionButton(QString(), "doc.on.doc", true, CompactActionButton::Role::none, actions);
    copy_->setObjectName(QStringLiteral("copy"));
    connect(copy_, &CompactActionButton::activated, this,
            [this] { emit copyPrimaryDocumentRequested(meeting_); });
    actionsLayout->addWidget(copy_);
    show_ = new CompactActionButton(text("Show in File Manager"), "folder", true,
                                    CompactActionButton::Role::none, actions);
    show_->setObjectName(QStringLiteral("showInFileManager"));
    connect(show_, &CompactActionButton::activated, this,
            [this] { emit showInFileManagerRequested(meeting_); });
    actionsLayout->addWidget(show_);
    delete_ = new CompactActionButton(text("Delete"), "trash", true, CompactActionButton::Role::destructive,
                                      actions);
    delete_->setObjectName(QStringLiteral("delete"));
    connect(delete_, &CompactActionButton::activated, this, [this] {
        if (!isBusy()) emit deleteRequested(meeting_);
    });
    actionsLayout->addWidget(delete_);
    layout->addWidget(actions);

    showTimestamp();
    showState();
}

bool RecentMeetingRow::isBusy() const {
    return isResummarizing_ || meeting_.isBusy();
}

void RecentMeetingRow::setMeeting(const RecentMeeting& meeting, bool isResummarizing) {
    if (meeting == meeting_ && isResummarizing == isResummarizing_) return;
    const RecentMeeting previous = std::exchange(meeting_, meeting);
    isResummarizing_ = isResummarizing;
    // The final rename moves a processed meeting's folder, and with it the id: its job stays.
    const bool sameMeeting = meeting.id == previous.id || (meeting.jobId && meeting.jobId == previous.jobId);
    if (!sameMeeting) {
        renameWaits_ = false;
        title_->setText(fromUtf8(meeting.title));
        title_->setCursorPosition(0);
    } else if (meeting.title != previous.title) {
        // Only an edit of the title shown before stays: an untouched field follows a rename
        // made elsewhere (also while the folder still waits for its new name, which makes the
        // untouched title savable), and a committed one takes the stored title.
        const bool edited = title_->text().trimmed() != fromUtf8(previous.title);
        if (!(edited && canSaveTitle(title_->text(), meeting))) {
            title_->setText(fromUtf8(meeting.title));
            title_->setCursorPosition(0);
        }
    }
    if (meeting.timestamp != previous.timestamp || meeting.folderURL != previous.folderURL) showTimestamp();
    if (renameWaits_ && !isBusy()) renameWaits_ = false;
    showState();
}

bool RecentMeetingRow::canSaveTitle(const QString& draft, const RecentMeeting& meeting) {
    const QString trimmed = draft.trimmed();
    return !trimmed.isEmpty() && (trimmed != fromUtf8(meeting.title) || meeting.needsFolderRename);
}

std::string_view RecentMeetingRow::displayStatus(const RecentMeeting& meeting, bool isResummarizing) {
    return isResummarizing ? std::string_view("summarizing") : std::string_view(meeting.status);
}

std::string_view RecentMeetingRow::statusIcon(std::string_view status) {
    if (status == "recording") return "record.circle";
    // "completed" is what a meeting the pipeline finished carries (its job's or its summary's).
    if (status == "complete" || status == "completed") return "checkmark.circle";
    if (status == "processing" || status == "recorded" || status == "summarizing") return "clock";
    if (status == "failed" || status == "interrupted" || status == "recording_interrupted" ||
        status == "cancelled")
        return "exclamationmark.triangle";
    return "circle";
}

QColor RecentMeetingRow::statusColor(std::string_view status) {
    if (status == "recording") return CVDesign::accent();
    if (status == "complete" || status == "completed") return CVDesign::green();
    if (status == "processing" || status == "recorded") return CVDesign::yellow();
    if (status == "failed" || status == "interrupted" || status == "recording_interrupted" ||
        status == "cancelled")
        return CVDesign::red();
    return CVDesign::secondaryText();
}

QString RecentMeetingRow::dateText(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("dd.MM.yy"));
}

QString RecentMeetingRow::timeText(const QDateTime& at) {
    // The 24-hour clock under the day-first date, in every language.
    return at.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QStringList RecentMeetingRow::timestampLines() const {
    return static_cast<TimestampCell*>(timestamp_)->lines();
}

void RecentMeetingRow::renameTitle() {
    if (!canSaveTitle(title_->text(), meeting_)) return;
    // A busy meeting's folder is not renamed under the pipeline: the view model keeps the title
    // until the meeting is free, whatever its folder is called by then.
    renameWaits_ = isBusy();
    showState();
    // The edit ends here: the row holds the focus, where keys change nothing, so text typed later
    // renames no meeting until the user goes into a title again. Tab goes on from the row.
    const QPointer<RecentMeetingRow> self(this);
    const bool hadFocus = title_->hasFocus();
    emit renameRequested(meeting_, title_->text().trimmed());
    if (self && hadFocus && title_->hasFocus()) setFocus(Qt::OtherFocusReason);
}

bool RecentMeetingRow::focusNextPrevChild(bool next) {
    // The row holds the focus after a rename: Tab goes on from the title, as it would have, not
    // from wherever the row itself stands in the window's order.
    if (QApplication::focusWidget() != this) return QWidget::focusNextPrevChild(next);
    QWidget* to = title_;
    do {
        to = next ? to->nextInFocusChain() : to->previousInFocusChain();
    } while (to != title_ && !(to->isVisible() && to->isEnabled() && (to->focusPolicy() & Qt::TabFocus)));
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void RecentMeetingRow::showTimestamp() {
    auto* cell = static_cast<TimestampCell*>(timestamp_);
    if (meeting_.timestamp) {
        const QDateTime at = DashboardFormatters::localDateTime(*meeting_.timestamp);
        cell->setLines({dateText(at), timeText(at)}, false);
    } else {
        cell->setLines({QString::fromStdString(meeting_.folderURL.filename().string())}, true);
    }
}

void RecentMeetingRow::showState() {
    const std::string_view status = displayStatus(meeting_, isResummarizing_);
    const QString label = QString::fromStdString(DashboardStatusLabels::label(status));
    // A finished meeting whose tracks hold silence where audio was lost is no plain success, nor a
    // failure: its check carries a warning badge, a shape of its own beside the failed triangle.
    const bool gapsMarked = meeting_.hasAudioGaps && statusIcon(status) == "checkmark.circle";
    const std::string_view icon = statusIcon(status);
    const QColor color = statusColor(status);
    const bool badged = !status_->property(SymbolIcons::badgeProperty).toString().isEmpty();
    if (status_->property(SymbolIcons::symbolProperty).toString() != fromUtf8(icon) ||
        status_->property(SymbolIcons::colorProperty).value<QColor>() != color || badged != gapsMarked) {
        const int size = CVTypography::captionSemibold().pixelSize() + 2;
        if (gapsMarked)
            SymbolIcons::applyWithWarningBadge(*status_, icon, color, CVDesign::yellow(), size);
        else
            SymbolIcons::apply(*status_, icon, color, size);
    }
    // Why a failed or partial meeting ended so, as its job records it (outside text, escaped), and
    // that audio is missing. That line never wraps: the tooltip takes at least its width, where the
    // desktop would fold a short tooltip into a narrow column; a long reason wraps to it.
    const QString gaps = text("Some audio was lost: the recording holds silence there.");
    QString tip = label.toHtmlEscaped();
    if (!meeting_.statusDetail.empty())
        tip += QStringLiteral("<br>") + fromUtf8(meeting_.statusDetail).toHtmlEscaped();
    tip = QStringLiteral("<p style=\"margin:0\">%1</p>").arg(tip);
    if (meeting_.hasAudioGaps)
        tip += QStringLiteral("<p style=\"margin:0; white-space:pre\">%1</p>").arg(gaps.toHtmlEscaped());
    status_->setToolTip(meeting_.statusDetail.empty() && !meeting_.hasAudioGaps ? label : tip);
    status_->setAccessibleName(meeting_.hasAudioGaps ? label + QStringLiteral(". ") + gaps : label);

    const bool busy = isBusy();
    // A busy meeting's title can still be typed; it says when it will be saved.
    title_->setToolTip(
        !busy          ? QString()
        : renameWaits_ ? text("The new title is saved once this meeting is no longer being processed.")
                       : text("The title can be changed once this meeting is no longer being processed."));

    const bool hasSummary = meeting_.summaryURL.has_value();
    const QString primaryTitle = hasSummary ? text("Open Summary") : text("Open Transcript");
    if (documentButton_->text() != primaryTitle) {
        documentButton_->setText(primaryTitle);
        SymbolIcons::apply(*documentButton_, "doc.text", CVDesign::primaryText(), 14);
        documentButton_->setAccessibleName(primaryTitle);
    }
    openPrimary_->setText(primaryTitle);
    // Without a summary the first entry already opens the transcript: it is listed once.
    openTranscript_->setVisible(hasSummary);
    const bool canOpen = MeetingActions::canOpenPrimaryMeetingDocument(meeting_);
    openPrimary_->setEnabled(canOpen);
    repeatSummary_->setText(isResummarizing_ ? text("Repeating summarization...")
                                             : text("Repeat summarization"));
    // A busy meeting always has a reason, so it never offers the re-run.
    const std::optional<std::string> reason =
        MeetingActions::repeatSummaryUnavailableReason(meeting_, isResummarizing_);
    const bool canRepeat = !reason.has_value();
    repeatSummary_->setEnabled(canRepeat);
    reason_->setText(reason ? QString::fromStdString(*reason) : QString());
    reason_->setVisible(reason.has_value());
    documentButton_->setEnabled(canOpen || canRepeat);

    const QString copyTitle = hasSummary ? text("Copy Summary") : text("Copy Transcript");
    copy_->setToolTip(copyTitle);
    copy_->setAccessibleName(copyTitle);
    copy_->setEnabled(MeetingActions::canCopyPrimaryMeetingDocument(meeting_));
    delete_->setEnabled(!busy);
}

}  // namespace corvane
