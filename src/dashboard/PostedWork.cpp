#include "dashboard/PostedWork.hpp"

#include <QCoreApplication>
#include <QEvent>

#include "dashboard/ThreadSanitizer.hpp"

namespace corvane {
namespace {

void handedOver([[maybe_unused]] void* event) {
#ifdef CORVANE_THREAD_SANITIZER
    __tsan_release(event);
#endif
}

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
#ifdef CORVANE_THREAD_SANITIZER
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    QEvent* event = make();
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    // Qt's queue of posted events grows under a futex the sanitizer cannot see, on this thread
    // and on the receiver's, where Qt posts its own events too: the sanitizer passes over the
    // post itself. The event was handed over above; nothing of ours runs inside the post.
    __tsan_ignore_thread_begin();
    QCoreApplication::postEvent(receiver, event);
    __tsan_ignore_thread_end();
#else
    QCoreApplication::postEvent(receiver, make());
#endif
}

void PostedWorkTarget::post(std::function<void()> work) {
    postMadeEvent(this, [&] {
        auto* event = new PostedWork(std::move(work));
        handedOver(event);
        return event;
    });
}

bool PostedWorkTarget::event(QEvent* event) {
    // Before anything of the event is read: its type too was written on the sender's thread.
    takenUp(event);
    if (event->type() != kPostedWork) return QObject::event(event);
    static_cast<PostedWork*>(event)->run();
    return true;
}

}  // namespace corvane
