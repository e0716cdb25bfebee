#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/Clock.hpp"
#include "core/notifications/InAppNotificationItem.hpp"

namespace corvane {

// The notifications raised during this run, newest first, for the dashboard's list and its
// unread count. Memory only, no size limit.
//
// Thread-safe: every operation is one step under the store's lock, so the duplicate check
// and the insertion of addIfUnreadDuplicateIsMissing cannot interleave with another call.
// After each change the change handler runs, outside the lock, on the thread that made the
// change; an observer reads the list anew from there (the dashboard hops to its own thread).
class InAppNotificationStore {
  public:
    using ChangeHandler = std::function<void()>;

    explicit InAppNotificationStore(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    InAppNotificationStore(const InAppNotificationStore&) = delete;
    InAppNotificationStore& operator=(const InAppNotificationStore&) = delete;

    void setChangeHandler(ChangeHandler handler);

    std::vector<InAppNotificationItem> notifications() const;
    void setNotifications(std::vector<InAppNotificationItem> notifications);
    std::vector<InAppNotificationItem> unreadNotifications() const;
    std::size_t unreadCount() const;

    // Always adds, at index 0.
    InAppNotificationItem add(const std::string& category, const std::string& title, const std::string& body);
    // None, with no change, when an unread entry has exactly the same three texts.
    std::optional<InAppNotificationItem> addIfUnreadDuplicateIsMissing(const std::string& category,
                                                                       const std::string& title,
                                                                       const std::string& body);
    // Adds at index 0 in place of every entry, read or not, whose category is one of
    // `replacedCategories`: for a notice of a state, which holds only while the state lasts.
    // `replacedUnread`, when given, tells whether an entry taken away was still unread.
    InAppNotificationItem replace(const std::vector<std::string>& replacedCategories,
                                  const std::string& category, const std::string& title,
                                  const std::string& body, bool* replacedUnread = nullptr);
    // Rewrites the body of every entry of `category` in place, keeping its place, time and
    // read state: for a notice of a state whose details changed while the state lasts.
    void revise(const std::string& category, const std::string& body);
    void markAsRead(const std::string& id);
    void markAllAsRead();
    void removeReadNotifications();

  private:
    InAppNotificationItem insertLocked(const std::string& category, const std::string& title,
                                       const std::string& body);
    void announceChange();

    const std::shared_ptr<const Clock> clock_;
    mutable std::mutex mutex_;
    std::vector<InAppNotificationItem> notifications_;
    std::mutex handlerMutex_;
    ChangeHandler changeHandler_;
};

}  // namespace corvane
