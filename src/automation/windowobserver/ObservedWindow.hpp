#pragma once
#include <cstdint>
#include <string>

namespace corvane {

// One window seen on screen by the window snapshot provider; never stored.
struct ObservedWindow {
    std::string applicationName;
    std::string title;
    std::int32_t processIdentifier = 0;

    bool operator==(const ObservedWindow&) const = default;
};

}  // namespace corvane
