/*
 * Keeps the notification list in one vector and tells a single observer when it changes. The
 * changing methods share a shape: edit under mutex_ in an inner block, let the lock go, then call
 * announceChange(). A handler may therefore call back into the store without deadlock. The reading
 * methods return copies, which later changes do not touch.
 */
#include "core/notifications/InAppNotificationStore.hpp"

#include <algorithm>

#include "core/common/SecureRandom.hpp"

namespace corvane {

InAppNotificationStore::InAppNotificationStore(std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)) {}

void InAppNotificationStore::setChangeHandler(ChangeHandler handler) {
    std::lock_guard lock(handlerMutex_);
    changeHandler_ = std::move(handler);
}

void InAppNotificationStore::announceChange() {
    // Works on a copy, so the handler runs without handlerMutex_ held and may itself call
    // setChangeHandler(). A handler replaced at that moment can still run after its replacement.
    ChangeHandler handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = changeHandler_;
    }
    if (handler) handler();
}

std::vector<InAppNotificationItem> InAppNotificationStore::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

// Takes the list as given: the order is not checked, so the caller must pass it newest first.
void InAppNotificationStore::setNotifications(std::vector<InAppNotificationItem> notifications) {
    {
        std::lock_guard lock(mutex_);
        notifications_ = std::move(notifications);
    }
    announceChange();
}

std::vector<InAppNotificationItem> InAppNotificationStore::unreadNotifications() const {
    std::lock_guard lock(mutex_);
    std::vector<InAppNotificationItem> unread;
    std::copy_if(notifications_.begin(), notifications_.end(), std::back_inserter(unread),
                 [](const auto& item) { return !item.isRead; });
    return unread;
}

std::size_t InAppNotificationStore::unreadCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(notifications_.begin(), notifications_.end(),
                                                  [](const auto& item) { return !item.isRead; }));
}

// The caller must hold mutex_, which is not recursive and so cannot be locked again here. The time
// comes from clock_, not from the item's own default, so a clock passed to the constructor decides
// it.
InAppNotificationItem InAppNotificationStore::insertLocked(const std::string& category,
                                                           const std::string& title,
                                                           const std::string& body) {
    InAppNotificationItem item{makeLowercaseUUID(), category, title, body, clock_->now(), false};
    notifications_.insert(notifications_.begin(), item);
    return item;
}

InAppNotificationItem InAppNotificationStore::add(const std::string& category, const std::string& title,
                                                  const std::string& body) {
    InAppNotificationItem item;
    {
        std::lock_guard lock(mutex_);
        item = insertLocked(category, title, body);
    }
    announceChange();
    return item;
}

std::optional<InAppNotificationItem> InAppNotificationStore::addIfUnreadDuplicateIsMissing(
    const std::string& category, const std::string& title, const std::string& body) {
    InAppNotificationItem item;
    {
        std::lock_guard lock(mutex_);
        const bool duplicate =
            std::any_of(notifications_.begin(), notifications_.end(), [&](const auto& entry) {
                return !entry.isRead && entry.category == category && entry.title == title &&
                       entry.body == body;
            });
        // Leaves before announceChange(), since nothing changed. An equal entry that was already
        // read does not count, so the same text can appear again once the user has read it.
        if (duplicate) return std::nullopt;
        item = insertLocked(category, title, body);
    }
    announceChange();
    return item;
}

InAppNotificationItem InAppNotificationStore::replace(const std::vector<std::string>& replacedCategories,
                                                      const std::string& category, const std::string& title,
                                                      const std::string& body, bool* replacedUnread) {
    InAppNotificationItem item;
    bool unread = false;
    {
        std::lock_guard lock(mutex_);
        // The predicate both picks and records: with categories {a, b} replaced, a read entry of a
        // and an unread one of b both go and unread becomes true, while an unread entry of c stays
        // and does not count. Removal and insertion share one lock, so no reader sees the list
        // between them.
        std::erase_if(notifications_, [&](const auto& entry) {
            const bool replaced = std::find(replacedCategories.begin(), replacedCategories.end(),
                                            entry.category) != replacedCategories.end();
            unread = unread || (replaced && !entry.isRead);
            return replaced;
        });
        item = insertLocked(category, title, body);
    }
    if (replacedUnread) *replacedUnread = unread;
    announceChange();
    return item;
}

// Entries whose body already equals the new text are passed over, and when no entry changes the
// observer is not called.
void InAppNotificationStore::revise(const std::string& category, const std::string& body) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : notifications_)
            if (entry.category == category && entry.body != body) {
                entry.body = body;
                changed = true;
            }
    }
    if (changed) announceChange();
}

void InAppNotificationStore::markAsRead(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(notifications_.begin(), notifications_.end(),
                                     [&](const auto& entry) { return entry.id == id; });
        // An unknown id, such as that of an entry removed meanwhile, changes nothing and is not
        // announced. Marking an entry that is already read is announced again.
        if (it == notifications_.end()) return;
        it->isRead = true;
    }
    announceChange();
}

void InAppNotificationStore::markAllAsRead() {
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : notifications_) entry.isRead = true;
    }
    announceChange();
}

void InAppNotificationStore::removeReadNotifications() {
    {
        std::lock_guard lock(mutex_);
        // The entries that stay keep their order. The announcement follows even when none was
        // removed.
        std::erase_if(notifications_, [](const auto& entry) { return entry.isRead; });
    }
    announceChange();
}

}  // namespace corvane
