#pragma once
#include <string_view>

namespace corvane {

// The application's identifier: the secret store's service name, the autostart file's
// name and the well-known bus name derive from it, so it is spelt once.
inline constexpr std::string_view kApplicationID = "app.corvane.Corvane";

}  // namespace corvane
