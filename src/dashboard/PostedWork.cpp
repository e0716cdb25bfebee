#include "dashboard/PostedWork.hpp"

#include <QCoreApplication>
#include <QEvent>

#include "dashboard/ThreadSanitizer.hpp"

namespace corvane {
namespace {

void takenUp([[maybe_unused]] void* event) {
#ifdef CORVANE_THREAD_SANITIZER
    __tsan_acquire(event);
#endif
}

const QEvent::Type kPostedWork = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedWork final : public QEvent {
  public:
    explicit PostedWork(std::function<void()> work) : QEvent(kPostedWork), work_(std::move(work)) {}
    // Queued work that is never run is deleted on the receiver's thread as well.
    ~PostedWork() override { takenUp(this); }

    void run() { work_(); }

  private:
    std::function<void()> work_;
};

}  // namespace

void postMadeEvent(QObject* receiver, const std::function<QEvent*()>& make) {
    QEvent* const event = make();
#ifdef CORVANE_THREAD_SANITIZER
    // Taken up as the receiver's thread starts to deliver it (ThreadSanitizerQt.cpp), before any
    // event filter reads it.
    __tsan_release(event);
    // Qt's queue of posted events grows under a futex the sanitizer cannot see, on this thread
    // and on the receiver's, where Qt posts its own events too: the sanitizer passes over the
    // post itself. Nothing of ours runs inside it.
    __tsan_ignore_thread_begin();
    QCoreApplication::postEvent(receiver, event);
    __tsan_ignore_thread_end();
#else
    QCoreApplication::postEvent(receiver, event);
#endif
}

void PostedWorkTarget::post(std::function<void()> work) {
    postMadeEvent(this, [&] { return new PostedWork(std::move(work)); });
}

bool PostedWorkTarget::event(QEvent* event) {
    if (event->type() != kPostedWork) return QObject::event(event);
    static_cast<PostedWork*>(event)->run();
    return true;
}

}  // namespace corvane
