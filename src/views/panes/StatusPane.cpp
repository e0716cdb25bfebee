/*
 * Builds the cards for the current activity and the recent meetings, plus the banner that reports
 * an action's result. Data flows one way: a view model section emits changed, a lambda made in
 * bindTo reads the current state, and a setter passes it to the child widgets. The activity card
 * makes its rows anew only when a different set of them is needed, and otherwise just writes
 * values. The meetings card stores what each setter receives and derives the table, the footer and
 * the empty state from it in one method.
 */
#include "views/panes/StatusPane.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/storage/JobIDGenerator.hpp"
#include "dashboard/DashboardStatusLabels.hpp"
#include "dashboard/DashboardViewModel.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/EmptyState.hpp"
#include "views/components/GridRow.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/panes/AudioLevelMeters.hpp"
#include "views/panes/RecentMeetingsTable.hpp"

namespace corvane {
namespace {

QString statusLabel(const std::string& statusOrStage) {
    return QString::fromStdString(DashboardStatusLabels::label(statusOrStage));
}

// A duration the formatter renders as nothing would leave the row blank, so it reads "0s" instead.
QString durationText(double seconds) {
    const QString shown = DashboardFormatters::duration(seconds);
    return shown.isEmpty() ? QStringLiteral("0s") : shown;
}

}  // namespace

StatusBanner::StatusBanner(QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      message_(new ElidedLabel({}, CVTypography::caption(), CVDesign::green(), Qt::ElideRight, this)) {
    icon_->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(icon_);
    layout->addWidget(message_, 1);
    // Gives the icon and the colour a defined state before the first real message.
    setMessage({}, false);
}

void StatusBanner::setMessage(const QString& message, bool isError) {
    isError_ = isError;
    const QColor& color = isError ? CVDesign::red() : CVDesign::green();
    SymbolIcons::apply(*icon_, isError ? "exclamationmark.triangle.fill" : "arrow.clockwise", color,
                       CVTypography::caption().pixelSize() + 2);
    message_->setColor(color);
    message_->setText(message);
    // The label may elide the text at the right; the accessible name carries it whole.
    setAccessibleName(message);
}

// The level store is kept because each rebuild during a recording hands it to a new meters view.
CurrentActivitySection::CurrentActivitySection(AudioLevelStore& levels, QWidget* parent)
    : SectionCard(text("Current Activity"), parent),
      levels_(levels),
      empty_(new EmptyState("waveform", text("No active recording right now"),
                            text("Click \u201CStart Recording\u201D to record the call, system audio, and "
                                 "microphone."),
                            emptyHeight, this)) {
    addWidget(empty_);
    setActivity(std::nullopt, false);
}

// Reduces the activity to a Shape, the facts that decide which widgets exist, and compares it with
// the one on screen. A recording whose duration goes from 12 to 13 seconds has the same shape, so
// only text changes; when recording stops, isRecording flips and the rows are made anew.
void CurrentActivitySection::setActivity(const std::optional<CurrentActivity>& activity,
                                         bool isMicrophonePaused) {
    Shape shape;
    if (activity) {
        shape.hasActivity = true;
        shape.showsSeparateStatus =
            DashboardStatusLabels::showsSeparateStatus(activity->status, activity->stage);
        shape.isRecording = activity->isRecording();
        // The pause matters only to the meters, which exist only while recording.
        shape.isMicrophonePaused = shape.isRecording && isMicrophonePaused;
    }
    // This must come before the values are written, since a rebuild replaces the row pointers used
    // below. Without an activity those pointers are null, hence the return that follows.
    if (shape != shape_) rebuild(shape);
    if (!activity) return;
    job_->setValue(QString::fromStdString(JobIDGenerator::compactDisplay(activity->jobId)));
    // The row shows a compact form of the id, so the full one is available on hover.
    job_->setToolTip(fromUtf8(activity->jobId));
    stage_->setValue(statusLabel(activity->stage));
    // The status and duration rows are null whenever the shape leaves them out.
    if (status_) status_->setValue(statusLabel(activity->status));
    if (duration_) duration_->setValue(durationText(activity->duration));
}

void CurrentActivitySection::rebuild(const Shape& shape) {
    shape_ = shape;
    // The rows, divider and meters are children of details_ and are destroyed with it, so their
    // pointers are cleared together here. On the first run details_ may be null, which delete
    // accepts.
    delete details_;
    details_ = nullptr;
    job_ = stage_ = status_ = duration_ = nullptr;
    meters_ = nullptr;
    empty_->setVisible(!shape.hasActivity);
    if (!shape.hasActivity) return;

    details_ = new QWidget(this);
    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* grid = new QVBoxLayout;
    grid->setSpacing(5);
    job_ = new GridRow(text("Active job"), {}, details_);
    grid->addWidget(job_);
    stage_ = new GridRow(text("Current stage"), {}, details_);
    grid->addWidget(stage_);
    if (shape.showsSeparateStatus) {
        status_ = new GridRow(text("Status"), {}, details_);
        grid->addWidget(status_);
    }
    if (shape.isRecording) {
        duration_ = new GridRow(text("Duration"), {}, details_);
        grid->addWidget(duration_);
    }
    column->addLayout(grid);
    if (shape.isRecording) {
        auto* divider = new QWidget(details_);
        divider->setObjectName(QStringLiteral("divider"));
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        ViewStyle::setColor(*divider, QPalette::Window, CVDesign::hairline());
        column->addWidget(divider);
        // The pause state is passed in at construction, which is why it belongs to the Shape:
        // pausing or resuming the microphone during a recording leads to a new meters view.
        meters_ = new AudioLevelMetersView(levels_, shape.isMicrophonePaused, details_);
        column->addWidget(meters_);
    }
    addWidget(details_);
}

void CurrentActivitySection::bindTo(DashboardViewModel& viewModel) {
    DashboardActivitySection& activity = viewModel.activity();
    const auto show = [this, &activity] {
        setActivity(activity.currentActivity(), activity.isMicrophonePaused());
    };
    // With this card as the context object, Qt drops the connection when the card is destroyed.
    // The section captured by reference is the sender itself, so the lambda runs only while it
    // exists.
    connect(&activity, &DashboardActivitySection::changed, this, show);
    // Fills the card at once instead of waiting for the next change.
    show();
}

// The table and the footer share list_, while the empty state is its sibling, so the card can swap
// one for the other by visibility alone.
RecentMeetingsSection::RecentMeetingsSection(bool showsMoreButton, QWidget* parent)
    : SectionCard(text("Recent Meetings"), parent),
      showsMoreButton_(showsMoreButton),
      empty_(new EmptyState(
          "calendar", text("No meetings yet"),
          text("After the first recording, recent meetings with quick actions will appear here."),
          emptyHeight, this)),
      list_(new QWidget(this)),
      table_(new RecentMeetingsTable(list_)),
      footer_(new QWidget(list_)),
      banner_(new StatusBanner(footer_)),
      more_(new QToolButton(footer_)) {
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(table_);
    auto* footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(0, 8, 0, 0);
    footer->setSpacing(12);
    footer->addWidget(banner_, 1);
    // While the banner is visible its stretch of 1 takes the spare width. When it is hidden, this
    // spacer takes that width and keeps "More" at the far edge.
    footer->addStretch(0);
    more_->setObjectName(QStringLiteral("more"));
    more_->setText(text("More"));
    more_->setAccessibleName(text("More"));
    more_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The chevron after the title.
    more_->setLayoutDirection(Qt::RightToLeft);
    more_->setFont(CVTypography::caption());
    SymbolIcons::apply(*more_, "chevron.right", CVDesign::primaryText(), 10);
    footer->addWidget(more_);
    column->addWidget(footer_);
    addWidget(empty_);
    addWidget(list_);

    connect(more_, &QToolButton::clicked, this, &RecentMeetingsSection::moreRequested);
    // Sets the visibility of every part before any meetings arrive, so a new card starts with the
    // empty state.
    showMeetings();
}

void RecentMeetingsSection::setLimit(std::optional<int> limit) {
    // A negative limit becomes 0, because showMeetings casts it to an unsigned size, where -1
    // would turn into a huge count. Clamping before the comparison also makes -1 after 0 no
    // change.
    if (limit) limit = std::max(*limit, 0);
    if (limit == limit_) return;
    limit_ = limit;
    showMeetings();
}

void RecentMeetingsSection::setMeetings(const std::vector<RecentMeeting>& meetings,
                                        const std::set<std::string>& resummarizingIds) {
    // Both inputs are kept so that a later change of limit or message can show the list again
    // without the caller passing it.
    meetings_ = meetings;
    resummarizingIds_ = resummarizingIds;
    showMeetings();
}

void RecentMeetingsSection::setActionMessage(const std::optional<QString>& message, bool isError) {
    message_ = message;
    messageIsError_ = isError;
    showMeetings();
}

// Derives everything visible from the stored meetings, limit and message, so setters may be called
// in any order. With 12 meetings and a limit of 5 the table gets the first 5 and "More" may
// appear; with a limit of 20, min gives 12, nothing is left out and "More" stays hidden.
void RecentMeetingsSection::showMeetings() {
    const std::size_t shown = limit_ ? std::min(meetings_.size(), std::size_t(*limit_)) : meetings_.size();
    table_->setMeetings(
        std::vector<RecentMeeting>(meetings_.begin(), meetings_.begin() + std::ptrdiff_t(shown)),
        resummarizingIds_);
    const bool showsMore = showsMoreButton_ && shown < meetings_.size();
    // Without a message the banner keeps its old text and is merely hidden.
    if (message_) banner_->setMessage(*message_, messageIsError_);
    banner_->setVisible(message_.has_value());
    more_->setVisible(showsMore);
    // Hiding the footer when it has nothing to show also removes its top margin of 8 from under
    // the table.
    footer_->setVisible(message_.has_value() || showsMore);
    // The whole list decides, not the rows shown: a limit of 0 still shows the header.
    empty_->setVisible(meetings_.empty());
    list_->setVisible(!meetings_.empty());
}

void RecentMeetingsSection::bindTo(DashboardViewModel& viewModel) {
    DashboardMeetingsSection& meetings = viewModel.meetings();
    DashboardSummaryActionsSection& summaryActions = viewModel.summaryActions();
    // Reads both sections each time, so the list and the ids of running summaries are passed on
    // together whichever section changed. It reaches the method of the same name through
    // setMeetings.
    const auto showMeetings = [this, &meetings, &summaryActions] {
        setMeetings(meetings.recentMeetings(), summaryActions.resummarizingMeetingIds());
    };
    const auto showMessage = [this, &summaryActions] {
        const StatusLine& message = summaryActions.summaryActionMessage();
        // A status line without text becomes no message, which hides the banner.
        setActionMessage(message.text ? std::optional<QString>(fromUtf8(*message.text)) : std::nullopt,
                         message.isError);
    };
    connect(&meetings, &DashboardMeetingsSection::changed, this, showMeetings);
    // A change here can affect both the rows marked as being summarised and the message, so both
    // are refreshed; a change of the meetings alone leaves the message as it is.
    connect(&summaryActions, &DashboardSummaryActionsSection::changed, this, [showMeetings, showMessage] {
        showMeetings();
        showMessage();
    });
    showMeetings();
    showMessage();
}

}  // namespace corvane
