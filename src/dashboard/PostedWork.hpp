#pragma once
#include <QObject>
#include <functional>

class QEvent;

namespace corvane {

// Posts the event `make` returns to `receiver`, from any thread. Application-wide event filters
// read a posted event on the receiver's thread before the receiver can take it up, and Qt's queue
// hands it over under a lock the thread sanitizer cannot see: the event's making is kept out of
// the sanitizer's record, as the making of Qt's own events is.
void postMadeEvent(QObject* receiver, const std::function<QEvent*()>& make);

// Runs work on the thread this object lives on, handed over through Qt's event queue from any
// thread. Qt's queue takes its lock with a futex of its own, which the thread sanitizer cannot
// see: the work travels as an event of ours that the sender marks as handed over once it is
// built and the receiver takes up before reading it, so the sanitizer sees the order the queue
// keeps. Work still queued when the object goes is dropped.
class PostedWorkTarget : public QObject {
  public:
    explicit PostedWorkTarget(QObject* parent = nullptr) : QObject(parent) {}

    void post(std::function<void()> work);

  protected:
    bool event(QEvent* event) override;
};

}  // namespace corvane
