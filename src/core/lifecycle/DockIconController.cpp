/*
 * Keeps the dock icon choice in one mutex-guarded state for the whole process and hands it to the
 * installed handler on every apply().
 */
#include "core/lifecycle/DockIconController.hpp"

#include <mutex>

namespace corvane {
namespace {

struct DockIconState {
    std::mutex mutex;
    bool hidden = false;
    DockIconController::Handler handler;
};

DockIconState& state() {
    static DockIconState instance;
    return instance;
}

}  // namespace

void DockIconController::apply(bool hideDockIcon) {
    Handler handler;
    {
        std::lock_guard lock(state().mutex);
        state().hidden = hideDockIcon;
        // Copied so the call happens after unlocking; a handler that asks isDockIconHidden() would
        // otherwise deadlock.
        handler = state().handler;
    }
    if (handler) handler(hideDockIcon);
}

bool DockIconController::isDockIconHidden() {
    std::lock_guard lock(state().mutex);
    return state().hidden;
}

void DockIconController::setHandler(Handler handler) {
    std::lock_guard lock(state().mutex);
    state().handler = std::move(handler);
}

}  // namespace corvane
