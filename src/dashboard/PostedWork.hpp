#pragma once
#include <QObject>
#include <functional>

class QEvent;

namespace corvane {

// Posts the event `make` returns to `receiver`, from any thread. Qt's queue hands the event over
// under a lock the thread sanitizer cannot see, so the sanitizer is told: what the sender did up
// to the post, `make` included, comes before the event's delivery, event filters included.
void postMadeEvent(QObject* receiver, const std::function<QEvent*()>& make);

// Runs work on the thread this object lives on, handed over through Qt's event queue from any
// thread (postMadeEvent). Work still queued when the object goes is dropped.
class PostedWorkTarget : public QObject {
  public:
    explicit PostedWorkTarget(QObject* parent = nullptr) : QObject(parent) {}

    void post(std::function<void()> work);

  protected:
    bool event(QEvent* event) override;
};

}  // namespace corvane
