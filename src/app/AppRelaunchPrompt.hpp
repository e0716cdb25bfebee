#pragma once
#include <sys/types.h>

#include <QMessageBox>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Offers to restart after the interface language changed, which takes effect only at a
// start. The new instance is started directly (no shell) with the system's language
// environment restored, and waits a few seconds for this one to release the lock.
class AppRelaunchPrompt {
  public:
    AppRelaunchPrompt() = delete;

    // Set in a relaunch's environment to where the dashboard stood (DashboardPlacement's text),
    // when one was open: the new instance opens it there.
    static constexpr std::string_view dashboardVariable = "CORVANE_RELAUNCH_DASHBOARD";

    // Asks on the UI thread; "Restart Now" relaunches and quits, "Later" calls `onLater`.
    // `dashboard`, asked only for a relaunch, is where the open dashboard stands.
    static void offerForLanguageChange(std::function<void()> onLater = {},
                                       std::function<std::optional<std::string>()> dashboard = {});
    // The question offerForLanguageChange shows, over the window in use (the dashboard that
    // saved the language), centred on it; "Restart Now" has the accept role (also drawn by the
    // screenshot tool).
    static std::unique_ptr<QMessageBox> languageChangeQuestion();

    // Starts `executable` as a relaunch and returns its process id; none when it could not
    // start. The child is not waited for and outlives this process. `dashboard` is the
    // placement's text of the open dashboard.
    static std::optional<pid_t> startRelaunch(const std::filesystem::path& executable,
                                              const std::optional<std::string>& dashboard = std::nullopt);
    // This process's executable ("/proc/self/exe" resolved).
    static std::filesystem::path currentExecutable();

  private:
    static void relaunchAfterCurrentInstanceQuits(const std::optional<std::string>& dashboard);
};

}  // namespace corvane
