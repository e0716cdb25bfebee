#pragma once
#include <QObject>
#include <memory>

namespace corvane {

class InAppNotificationStore;

// Hears the in-app notification store for the dashboard: the store calls its one change handler
// on whatever thread changed it; this takes that slot and announces every change on the thread
// the feed lives on (the GUI thread), where the sidebar badge, the Notifications pane and the
// navigation read the store anew. The slot is given back when the feed goes.
class NotificationFeed : public QObject {
    Q_OBJECT

  public:
    explicit NotificationFeed(std::shared_ptr<InAppNotificationStore> store, QObject* parent = nullptr);
    ~NotificationFeed() override;

    InAppNotificationStore& store() const { return *store_; }

  signals:
    void changed();

  private:
    class Relay;
    std::shared_ptr<InAppNotificationStore> store_;
    std::shared_ptr<Relay> relay_;
};

}  // namespace corvane
