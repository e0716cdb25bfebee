#pragma once
#include <functional>

namespace corvane {

// What the menu-bar item shows. Kept in memory only; the services that record and process
// report it through a callback that the application shell gives them.
enum class AppState { idle, needsPermissions, recording, processing, error };
using AppStateCallback = std::function<void(AppState)>;

}  // namespace corvane
