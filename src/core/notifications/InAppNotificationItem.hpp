#pragma once
#include <chrono>
#include <string>

#include "core/common/SecureRandom.hpp"

namespace corvane {

// One entry of the in-app notification list. A plain value: marking it read replaces it
// with a copy whose isRead is true.
struct InAppNotificationItem {
    std::string id = makeLowercaseUUID();
    std::string category;
    std::string title;
    std::string body;
    std::chrono::system_clock::time_point createdAt = std::chrono::system_clock::now();
    bool isRead = false;

    bool operator==(const InAppNotificationItem&) const = default;
};

}  // namespace corvane
