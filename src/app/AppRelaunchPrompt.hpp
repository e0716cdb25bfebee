#pragma once
#include <sys/types.h>

#include <QMessageBox>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Offers to restart after the interface language changed, which takes effect only at a
// start. The new instance is started directly (no shell) with the system's language
// environment restored, and waits a few seconds for this one to release the lock.
class AppRelaunchPrompt {
  public:
    AppRelaunchPrompt() = delete;

    // Asks on the UI thread; "Restart Now" relaunches and quits, "Later" calls `onLater`.
    static void offerForLanguageChange(std::function<void()> onLater = {});
    // The question offerForLanguageChange shows, over the window in use (the dashboard that
    // saved the language), centred on it; "Restart Now" has the accept role (also drawn by the
    // screenshot tool).
    static std::unique_ptr<QMessageBox> languageChangeQuestion();

    // Starts `executable` as a relaunch and returns its process id; none when it could not
    // start. The child is not waited for and outlives this process.
    static std::optional<pid_t> startRelaunch(const std::filesystem::path& executable);
    // This process's executable ("/proc/self/exe" resolved).
    static std::filesystem::path currentExecutable();

  private:
    static void relaunchAfterCurrentInstanceQuits();
};

}  // namespace corvane
