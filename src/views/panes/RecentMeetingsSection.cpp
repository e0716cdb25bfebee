/*
 * Shows a list of meetings, cut to an optional limit, or a placeholder when there are none, with a
 * footer for an action's message and a More button. A new list or limit goes through showMeetings,
 * which refills the table and then updates the footer; a new message updates just the footer.
 * bindTo feeds the list and the message from the view model's signals, while the limit comes from
 * the caller, who can derive it with rowsFitting.
 */
#include "views/panes/RecentMeetingsSection.hpp"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dashboard/DashboardViewModel.hpp"
#include "views/components/EmptyState.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewText.hpp"
#include "views/panes/RecentMeetingsTable.hpp"
#include "views/panes/StatusBanner.hpp"

namespace corvane {

// table_ and footer_ are parented to list_, and banner_ and more_ to footer_, so the class must
// declare the parents first: members are initialized in declaration order, not in this list's.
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
    // With the banner hidden, this expanding space still holds More at the right end.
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
    // The Status pane fits its rows to the window: a long message there keeps to two lines.
    if (showsMoreButton_) banner_->setMaximumLines(2);
    showMeetings();
}

// Takes the rows out of the size hint to get the height of everything else, then divides the
// remaining height by the row pitch, rounding down: with a rest of 100 and a pitch of 40, a height
// of 310 gives 5 rows. Too small a height gives 0.
int RecentMeetingsSection::rowsFitting(int height) const {
    const QMargins footerMargins = footer_->layout()->contentsMargins();
    int footer = more_->sizeHint().height();
    if (message_) footer = std::max(footer, banner_->sizeHint().height());
    footer += footerMargins.top() + footerMargins.bottom();
    // The footer is counted whether it shows or not: a list cut short always shows More.
    const int rows = table_->sizeHint().height() - RecentMeetingsTable::rowsTop();
    int rest = sizeHint().height() - rows + footer;
    // A footer on show is already in the size hint and would count twice. isVisibleTo also answers
    // before the window is shown.
    if (footer_->isVisibleTo(this)) rest -= footer_->sizeHint().height();
    return std::max(0, (height - rest) / RecentMeetingsTable::rowPitch);
}

void RecentMeetingsSection::setLimit(std::optional<int> limit) {
    // Clamped before it is stored because shownCount() casts it to an unsigned size, where -1
    // would become a huge count. No limit means the whole list.
    if (limit) limit = std::max(*limit, 0);
    if (limit == limit_) return;
    limit_ = limit;
    showMeetings();
}

void RecentMeetingsSection::setMeetings(const std::vector<RecentMeeting>& meetings,
                                        const std::set<std::string>& resummarizingIds) {
    setMeetings(std::make_shared<const std::vector<RecentMeeting>>(meetings), resummarizingIds);
}

void RecentMeetingsSection::setMeetings(std::shared_ptr<const std::vector<RecentMeeting>> meetings,
                                        const std::set<std::string>& resummarizingIds) {
    // A null list becomes an empty one, since shownCount() and showFooter() dereference meetings_
    // unchecked.
    meetings_ = meetings ? std::move(meetings) : std::make_shared<const std::vector<RecentMeeting>>();
    resummarizingIds_ = resummarizingIds;
    showMeetings();
}

void RecentMeetingsSection::setActionMessage(const std::optional<QString>& message, bool isError) {
    message_ = message;
    messageIsError_ = isError;
    showFooter();
}

std::size_t RecentMeetingsSection::shownCount() const {
    return limit_ ? std::min(meetings_->size(), std::size_t(*limit_)) : meetings_->size();
}

void RecentMeetingsSection::showMeetings() {
    table_->setMeetings(meetings_, shownCount(), resummarizingIds_);
    showFooter();
}

void RecentMeetingsSection::showFooter() {
    // With a limit of 5, 8 meetings give a shownCount() of 5 and More appears; 3 meetings give 3
    // and it stays hidden.
    const bool showsMore = showsMoreButton_ && shownCount() < meetings_->size();
    if (message_) banner_->setMessage(*message_, messageIsError_);
    banner_->setVisible(message_.has_value());
    more_->setVisible(showsMore);
    footer_->setVisible(message_.has_value() || showsMore);
    // The whole list decides, not the rows shown: a limit of 0 still shows the header.
    empty_->setVisible(meetings_->empty());
    list_->setVisible(!meetings_->empty());
}

void RecentMeetingsSection::bindTo(DashboardViewModel& viewModel) {
    DashboardMeetingsSection& meetings = viewModel.meetings();
    DashboardSummaryActionsSection& summaryActions = viewModel.summaryActions();
    const auto showMeetings = [this, &meetings, &summaryActions] {
        setMeetings(meetings.sharedRecentMeetings(), summaryActions.resummarizingMeetingIds());
    };
    const auto showMessage = [this, &summaryActions] {
        const StatusLine& message = summaryActions.summaryActionMessage();
        setActionMessage(message.text ? std::optional<QString>(fromUtf8(*message.text)) : std::nullopt,
                         message.isError);
    };
    connect(&meetings, &DashboardMeetingsSection::changed, this, showMeetings);
    // The ids of meetings being summarized again come from here too, so a change refreshes the
    // rows as well as the message.
    connect(&summaryActions, &DashboardSummaryActionsSection::changed, this, [showMeetings, showMessage] {
        showMeetings();
        showMessage();
    });
    // The signals report later changes; the current state has to be read once here.
    showMeetings();
    showMessage();
}

}  // namespace corvane
