#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/common/SecureRandom.hpp"

namespace corvane {

// One match rule of the window observer: a piece of an application name and/or of a window
// title to look for (how they match is the matcher's business).
struct WindowObserverRule {
    std::string id = makeLowercaseUUID();
    bool enabled = true;
    std::string name;  // the label in the settings form
    std::string applicationPattern;
    std::string titlePattern;

    // An empty id gets a fresh one (an id of blanks stays); name and patterns are trimmed.
    WindowObserverRule normalized() const;

    // The one "Zoom" rule, made once per process so its id stays the same within a run.
    static const std::vector<WindowObserverRule>& defaultRules();

    bool operator==(const WindowObserverRule&) const = default;
};

void to_json(nlohmann::json& j, const WindowObserverRule& rule);
// Every member is required.
void from_json(const nlohmann::json& j, WindowObserverRule& rule);

}  // namespace corvane
