#include "core/common/SetAsideFiles.hpp"

#include <mutex>
#include <vector>

namespace corvane {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<SetAsideFile> pending;
    std::function<void(const SetAsideFile&)> handler;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void recordSetAsideFile(SetAsideFileKind kind, const std::filesystem::path& copy) {
    SetAsideFile notice{kind, copy};
    std::function<void(const SetAsideFile&)> handler;
    {
        auto& state = registry();
        std::lock_guard lock(state.mutex);
        if (!state.handler) {
            state.pending.push_back(std::move(notice));
            return;
        }
        handler = state.handler;
    }
    handler(notice);
}

void setSetAsideFileHandler(std::function<void(const SetAsideFile&)> handler) {
    std::vector<SetAsideFile> earlier;
    {
        auto& state = registry();
        std::lock_guard lock(state.mutex);
        state.handler = handler;
        if (handler) earlier.swap(state.pending);
    }
    for (const auto& notice : earlier) handler(notice);
}

}  // namespace corvane
