#include "core/permissions/AudioServerQuery.hpp"

#include <pulse/pulseaudio.h>

#include <memory>

namespace corvane {
namespace {

constexpr const char* kClientName = "Corvane";

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextRelease {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

using Clock = std::chrono::steady_clock;

struct ServerNames {
    std::string defaultSource;
    std::string defaultSink;
};

}  // namespace

bool isMicrophoneSource(const pa_source_info& source) {
    return source.monitor_of_sink == PA_INVALID_INDEX;
}

// A private main loop run by hand, each turn bounded by what is left of the caller's deadline;
// between questions nothing runs it, and the server sends nothing unasked.
class AudioServerConnection::Session {
  public:
    Session() : loop_(pa_mainloop_new()) {}

    bool connect(Clock::time_point deadline) {
        if (!loop_) return false;
        context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), kClientName));
        if (!context_ || pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        while (true) {
            const auto state = pa_context_get_state(context_.get());
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state) || !turn(deadline)) return false;
        }
        // The server tells of every change to its devices and defaults, which waits in the socket
        // until the next question: without one, that question needs no round trip. A server
        // that refuses is asked every time.
        pa_context_set_subscribe_callback(
            context_.get(),
            [](pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata) {
                static_cast<Session*>(userdata)->changed_ = true;
            },
            this);
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        watching_ = await(pa_context_subscribe(context_.get(), mask, nullptr, nullptr), deadline);
        return ready();
    }

    // Nothing changed since the last answer was asked: the server told of no change, and the
    // connection still stands. Takes in what the server sent meanwhile without waiting.
    bool unchanged() {
        if (!watching_ || changed_ || !ready()) return false;
        // Each turn runs to its dispatch, as the loop wants; one that dispatched nothing took in all.
        while (!changed_ && pa_mainloop_prepare(loop_.get(), 0) >= 0 && pa_mainloop_poll(loop_.get()) >= 0 &&
               pa_mainloop_dispatch(loop_.get()) > 0) {
        }
        return !changed_ && ready();
    }

    bool ready() const { return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY; }

    // Runs the loop until `operation` is done; false when the time ran out or the connection
    // failed before the answer came.
    bool await(pa_operation* raw, Clock::time_point deadline) {
        if (!raw) return false;
        const std::unique_ptr<pa_operation, OperationUnref> operation(raw);
        while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING)
            if (!turn(deadline)) return false;
        return pa_operation_get_state(operation.get()) == PA_OPERATION_DONE;
    }

    pa_context* context() const { return context_.get(); }

    // The server's default source, when it is a microphone, and the monitor of its default sink.
    AudioServerDefaults ask(Clock::time_point deadline, bool& complete);

  private:
    bool turn(Clock::time_point deadline) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        if (pa_mainloop_prepare(loop_.get(), static_cast<int>(micros)) < 0) return false;
        if (pa_mainloop_poll(loop_.get()) < 0) return false;
        return pa_mainloop_dispatch(loop_.get()) >= 0;
    }

    // Declared after the loop it uses, so released before it.
    std::unique_ptr<pa_mainloop, MainloopFree> loop_;
    std::unique_ptr<pa_context, ContextRelease> context_;
    bool watching_ = false;
    bool changed_ = true;
};

// `complete` is false when some question went unanswered.
AudioServerDefaults AudioServerConnection::Session::ask(Clock::time_point deadline, bool& complete) {
    AudioServerDefaults result;
    complete = false;
    // A change told while the questions are out may or may not be in their answers.
    changed_ = false;
    ServerNames names;
    const auto onServerInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* out = static_cast<ServerNames*>(userdata);
        if (!info) return;
        if (info->default_source_name) out->defaultSource = info->default_source_name;
        if (info->default_sink_name) out->defaultSink = info->default_sink_name;
    };
    if (!await(pa_context_get_server_info(context(), onServerInfo, &names), deadline)) return result;
    result.serverAnswered = true;

    bool sourceAnswered = true;
    if (!names.defaultSource.empty()) {
        std::optional<std::string> found;
        const auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            if (eol == 0 && info && isMicrophoneSource(*info))
                *static_cast<std::optional<std::string>*>(userdata) = info->name;
        };
        sourceAnswered = await(
            pa_context_get_source_info_by_name(context(), names.defaultSource.c_str(), onSource, &found),
            deadline);
        if (sourceAnswered) result.defaultSource = found;
    }
    bool sinkAnswered = true;
    if (!names.defaultSink.empty()) {
        std::optional<std::string> monitor;
        const auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
            if (eol == 0 && info && info->monitor_source_name && *info->monitor_source_name)
                *static_cast<std::optional<std::string>*>(userdata) = info->monitor_source_name;
        };
        sinkAnswered =
            await(pa_context_get_sink_info_by_name(context(), names.defaultSink.c_str(), onSink, &monitor),
                  deadline);
        if (sinkAnswered) result.defaultSinkMonitor = monitor;
    }
    complete = sourceAnswered && sinkAnswered;
    return result;
}

AudioServerConnection::AudioServerConnection() = default;
AudioServerConnection::~AudioServerConnection() = default;

AudioServerDefaults AudioServerConnection::queryDefaults(std::chrono::milliseconds timeout,
                                                         bool evenIfUnchanged) {
    const auto now = Clock::now();
    // The server told of no change since the last whole answer: it still holds, at no cost to
    // the server. Asked in full now and then all the same, so that a server that stopped
    // answering is found out.
    if (!evenIfUnchanged && last_ && now - lastAskedAt_ < kLongestReuse && session_ && session_->unchanged())
        return *last_;
    last_.reset();
    const auto deadline = now + timeout;
    // A kept connection may have been dropped by a server that went away, or restarted, since
    // the last question: one that fails is made anew once, within the same time.
    const bool reused = session_ && session_->ready();
    if (!reused) session_.reset();
    for (int attempt = reused ? 0 : 1; attempt < 2; ++attempt) {
        if (!session_) {
            session_ = std::make_unique<Session>();
            if (!session_->connect(deadline)) {
                session_.reset();
                return {};
            }
        }
        bool complete = false;
        auto result = session_->ask(deadline, complete);
        if (complete) {
            last_ = result;
            lastAskedAt_ = now;
            return result;
        }
        // Half an answer or none: the connection is not trusted for the next question.
        session_.reset();
        if (result.serverAnswered || Clock::now() >= deadline) return result;
    }
    return {};
}

void AudioServerConnection::forgetAnswer() {
    last_.reset();
}

}  // namespace corvane
