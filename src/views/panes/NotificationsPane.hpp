#pragma once
#include <string_view>
#include <vector>

#include "core/notifications/InAppNotificationItem.hpp"
#include "views/components/OutlinedList.hpp"
#include "views/components/SectionCard.hpp"

namespace corvane {

class EmptyState;

// The Notifications pane: the in-app notifications, newest first, each with its category's
// badge, title, time and body, or an empty state. Read-only; titles and bodies are shown as
// they are (plain text).
class NotificationsPane : public SectionCard {
    Q_OBJECT

  public:
    explicit NotificationsPane(QWidget* parent = nullptr);

    // Rebuilds the list when it differs from the one shown.
    void setNotifications(const std::vector<InAppNotificationItem>& notifications);

    // The symbol of a notification category; "bell" for any other.
    static std::string_view notificationIcon(std::string_view category);

    EmptyState* emptyState() const { return empty_; }
    // The outlined list; hidden while empty.
    QWidget* list() const { return list_; }
    int rowCount() const;
    int dividerCount() const;

  private:
    std::vector<InAppNotificationItem> shown_;
    EmptyState* empty_;
    OutlinedList* list_;
};

}  // namespace corvane
