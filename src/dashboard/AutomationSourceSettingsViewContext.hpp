#pragma once
#include <functional>

#include "core/settings/AppSettings.hpp"

namespace corvane {

// What an automation source's settings view edits: a binding to one whole settings value that
// holds no copy, so every read sees the latest write, whoever made it.
struct AutomationSourceSettingsViewContext {
    std::function<AppSettings()> get;
    std::function<void(const AppSettings&)> set;
};

}  // namespace corvane
