#pragma once
#include <vector>

#include "automation/windowobserver/ObservedWindow.hpp"
#include "automation/windowobserver/WindowObserverConfig.hpp"

namespace corvane {

// Where the window observer gets the windows on screen; tests give it a scripted list.
class WindowSnapshotProviding {
  public:
    virtual ~WindowSnapshotProviding() = default;
    // The visible windows of `scope`, front to back; empty when the window list is unavailable.
    virtual std::vector<ObservedWindow> visibleWindows(WindowObserverConfig::Scope scope) = 0;
};

}  // namespace corvane
