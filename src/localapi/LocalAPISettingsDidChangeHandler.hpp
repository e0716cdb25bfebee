#pragma once
#include <functional>
#include <mutex>

namespace corvane::localapi {

// The action that applies the local API settings again after they were changed over the API.
// The lock guards only reading and replacing the action, never its run, so the action may
// itself replace it.
class LocalAPISettingsDidChangeHandler {
  public:
    using Action = std::function<void()>;

    void set(Action action) {
        std::lock_guard lock(lock_);
        action_ = std::move(action);
    }
    Action actionSnapshot() const {
        std::lock_guard lock(lock_);
        return action_;
    }
    void call() const {
        if (const auto action = actionSnapshot()) action();
    }

  private:
    mutable std::mutex lock_;
    Action action_;
};

}  // namespace corvane::localapi
