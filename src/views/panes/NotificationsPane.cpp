/*
 * Turns a list of in-app notifications into rows, in the order given, and swaps between that list
 * and an empty state. setNotifications compares the new items with the copy in shown_ and does
 * nothing when they are equal; otherwise it builds all rows again through makeRow. The row and
 * divider counts are read from the list widget itself rather than kept beside it.
 */
#include "views/panes/NotificationsPane.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <chrono>

#include "views/components/ElidedLabel.hpp"
#include "views/components/EmptyState.hpp"
#include "views/components/IconBadge.hpp"
#include "views/components/OutlinedList.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {
namespace {

// QDateTime takes whole milliseconds, so anything finer is cut off. The result is in local time.
QDateTime toDateTime(std::chrono::system_clock::time_point at) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds);
}

QWidget* makeRow(const InAppNotificationItem& item, QWidget* parent) {
    auto* row = new RoundedBox(parent);
    row->setRadius(0);
    row->setFill(CVDesign::cardBackground());
    // rowCount finds the rows by this name, so the two must change together.
    row->setObjectName(QStringLiteral("notificationRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);
    QColor badgeBackground = CVDesign::accent();
    badgeBackground.setAlphaF(0.1f);
    layout->addWidget(new IconBadge(std::string(NotificationsPane::notificationIcon(item.category)),
                                    CVDesign::accent(), badgeBackground, 28, row),
                      0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* title = new ElidedLabel(fromUtf8(item.title), CVTypography::bodySemibold(), CVDesign::primaryText(),
                                  Qt::ElideRight, row);
    title->setObjectName(QStringLiteral("title"));
    heading->addWidget(title, 0);
    QLabel* time = ViewStyle::label(DashboardFormatters::timestamp(toDateTime(item.createdAt)),
                                    CVTypography::caption(), CVDesign::secondaryText(), row);
    time->setObjectName(QStringLiteral("time"));
    heading->addWidget(time, 0);
    // The stretch takes the spare width, so the time stays right beside the title and does not
    // move to the far edge.
    heading->addStretch(1);
    texts->addLayout(heading);
    QLabel* body =
        ViewStyle::label(fromUtf8(item.body), CVTypography::caption(), CVDesign::secondaryText(), row);
    body->setObjectName(QStringLiteral("body"));
    body->setWordWrap(true);
    texts->addWidget(body);
    layout->addLayout(texts, 1);
    layout->addSpacing(10);
    return row;
}

}  // namespace

NotificationsPane::NotificationsPane(QWidget* parent)
    : SectionCard(text("Notifications"), parent),
      empty_(
          new EmptyState("bell.slash", text("No notifications"),
                         text("New in-app alerts about recording, summary status, and important errors will "
                              "appear here."),
                         180, this)),
      list_(new OutlinedList(this)) {
    addWidget(empty_);
    addWidget(list_);
    // shown_ starts empty, so a first call with no notifications returns early and changes
    // nothing: the empty state has to be set up here.
    list_->hide();
}

// The result is a string literal in each case, so the view stays valid after the call. Matching is
// exact and case-sensitive: "pre_end" gives "timer", while "Pre_end" falls through to "bell".
std::string_view NotificationsPane::notificationIcon(std::string_view category) {
    if (category == "recording_started") return "record.circle";
    if (category == "recording_stopped") return "stop.circle";
    if (category == "pre_end") return "timer";
    if (category == "summary_ready") return "doc.text";
    if (category == "recording_interrupted" || category == "recording_error")
        return "exclamationmark.octagon";
    if (category == "auto_skipped") return "person.crop.circle.badge.exclamationmark";
    if (category == "permissions_error") return "lock.trianglebadge.exclamationmark";
    return "bell";
}

void NotificationsPane::setNotifications(const std::vector<InAppNotificationItem>& notifications) {
    // Order and length count too: two different items that swap places make a new list, and every
    // row is rebuilt.
    if (notifications == shown_) return;
    shown_ = notifications;
    std::vector<QWidget*> rows;
    for (const InAppNotificationItem& notification : notifications)
        rows.push_back(makeRow(notification, list_));
    list_->setRows(rows);
    empty_->setVisible(notifications.empty());
    list_->setVisible(!notifications.empty());
}

int NotificationsPane::rowCount() const {
    // The search does not go deeper than direct children, so rows placed inside a further
    // container would not be counted.
    return list_->findChildren<QWidget*>(QStringLiteral("notificationRow"), Qt::FindDirectChildrenOnly)
        .size();
}

int NotificationsPane::dividerCount() const {
    return list_->dividerCount();
}

}  // namespace corvane
