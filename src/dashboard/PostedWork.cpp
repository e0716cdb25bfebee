#include "dashboard/PostedWork.hpp"

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#define CORVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANE_THREAD_SANITIZER 1
#endif
#endif
#ifdef CORVANE_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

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
#else
    QEvent* event = make();
#endif
    QCoreApplication::postEvent(receiver, event);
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
