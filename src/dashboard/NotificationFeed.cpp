#include "dashboard/NotificationFeed.hpp"

#include <functional>

#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/PostedWork.hpp"

namespace corvane {

// Lives on the feed's thread. The store's handler holds it by a shared pointer, so a change
// announced from another thread while the feed is going still lands on a living object; the
// feed's own hook is set and cleared on that thread only, where the landing runs too.
class NotificationFeed::Relay : public PostedWorkTarget {
  public:
    std::function<void()> onChange;
};

NotificationFeed::NotificationFeed(std::shared_ptr<InAppNotificationStore> store, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      relay_(new Relay, [](Relay* relay) { relay->deleteLater(); }) {
    relay_->onChange = [this] { emit changed(); };
    store_->setChangeHandler([relay = relay_] {
        relay->post([relay] {
            if (relay->onChange) relay->onChange();
        });
    });
}

NotificationFeed::~NotificationFeed() {
    store_->setChangeHandler({});
    relay_->onChange = nullptr;
}

}  // namespace corvane
