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

// A private main loop run by hand, each turn bounded by what is left of the deadline.
class Session {
  public:
    explicit Session(std::chrono::milliseconds timeout)
        : deadline_(std::chrono::steady_clock::now() + timeout), loop_(pa_mainloop_new()) {}

    bool connect() {
        if (!loop_) return false;
        context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), kClientName));
        if (!context_ || pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        while (true) {
            const auto state = pa_context_get_state(context_.get());
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state) || !turn()) return false;
        }
    }

    // Runs the loop until `operation` is done; false when the time ran out.
    bool await(pa_operation* raw) {
        if (!raw) return false;
        const std::unique_ptr<pa_operation, OperationUnref> operation(raw);
        while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING)
            if (!turn()) return false;
        return true;
    }

    pa_context* context() const { return context_.get(); }

  private:
    bool turn() {
        const auto left = deadline_ - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        if (pa_mainloop_prepare(loop_.get(), static_cast<int>(micros)) < 0) return false;
        if (pa_mainloop_poll(loop_.get()) < 0) return false;
        return pa_mainloop_dispatch(loop_.get()) >= 0;
    }

    std::chrono::steady_clock::time_point deadline_;
    std::unique_ptr<pa_mainloop, MainloopFree> loop_;
    std::unique_ptr<pa_context, ContextRelease> context_;
};

struct ServerNames {
    std::string defaultSource;
    std::string defaultSink;
};

}  // namespace

AudioServerDefaults queryAudioServerDefaults(std::chrono::milliseconds timeout) {
    AudioServerDefaults result;
    Session session(timeout);
    if (!session.connect()) return result;

    ServerNames names;
    const auto onServerInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* out = static_cast<ServerNames*>(userdata);
        if (!info) return;
        if (info->default_source_name) out->defaultSource = info->default_source_name;
        if (info->default_sink_name) out->defaultSink = info->default_sink_name;
    };
    if (!session.await(pa_context_get_server_info(session.context(), onServerInfo, &names))) return result;
    result.serverAnswered = true;

    if (!names.defaultSource.empty()) {
        std::optional<std::string> found;
        const auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            if (eol == 0 && info) *static_cast<std::optional<std::string>*>(userdata) = info->name;
        };
        if (session.await(pa_context_get_source_info_by_name(session.context(), names.defaultSource.c_str(),
                                                             onSource, &found)))
            result.defaultSource = found;
    }
    if (!names.defaultSink.empty()) {
        std::optional<std::string> monitor;
        const auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
            if (eol == 0 && info && info->monitor_source_name && *info->monitor_source_name)
                *static_cast<std::optional<std::string>*>(userdata) = info->monitor_source_name;
        };
        if (session.await(pa_context_get_sink_info_by_name(session.context(), names.defaultSink.c_str(),
                                                           onSink, &monitor)))
            result.defaultSinkMonitor = monitor;
    }
    return result;
}

}  // namespace corvane
