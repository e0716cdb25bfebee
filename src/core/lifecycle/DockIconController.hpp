#pragma once
#include <functional>

namespace corvane {

// The "hide dock icon" switch (the setting `hideDockIcon`): the choice is kept here and handed
// to the shell, which shows or hides the dashboard's taskbar entry.
class DockIconController {
  public:
    using Handler = std::function<void(bool hideDockIcon)>;

    // Applies the choice on every call, whatever the current one. Call on the UI thread.
    static void apply(bool hideDockIcon);
    static bool isDockIconHidden();
    // Installed once by the shell; called by every apply(), never under a lock.
    static void setHandler(Handler handler);
};

}  // namespace corvane
