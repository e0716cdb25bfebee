/*
 * Asks whether to restart after a language change and, if the user agrees, spawns a second copy of
 * the running executable before queueing this process's own quit. The child gets this process's
 * environment with the markers of any earlier relaunch replaced by fresh ones. The order matters:
 * the dashboard's placement is read first, then the child starts, and the quit comes last, so both
 * processes exist for a moment.
 */
#include "app/AppRelaunchPrompt.hpp"

#include <spawn.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/localization/LanguagePreferences.hpp"
#include "views/design/ViewText.hpp"

extern char** environ;

namespace corvane {
namespace {

constexpr const char* kRelaunchVariable = "CORVANE_RELAUNCH=1";

}  // namespace

std::unique_ptr<QMessageBox> AppRelaunchPrompt::languageChangeQuestion() {
    auto alert = std::make_unique<QMessageBox>(QApplication::activeWindow());
    alert->setIcon(QMessageBox::Information);
    alert->setText(text("Restart Corvane?"));
    alert->setInformativeText(text("The language change will apply after restarting the app."));
    alert->addButton(text("Restart Now"), QMessageBox::AcceptRole);
    alert->addButton(text("Later"), QMessageBox::RejectRole);
    return alert;
}

void AppRelaunchPrompt::offerForLanguageChange(std::function<void()> onLater,
                                               std::function<std::optional<std::string>()> dashboard) {
    const std::unique_ptr<QMessageBox> alert = languageChangeQuestion();
    alert->exec();
    // Every outcome other than the accept button, a box with no clicked button included, takes the
    // "Later" path.
    if (alert->clickedButton() != nullptr &&
        alert->buttonRole(alert->clickedButton()) == QMessageBox::AcceptRole) {
        relaunchAfterCurrentInstanceQuits(dashboard ? dashboard() : std::nullopt);
        return;
    }
    if (onLater) onLater();
}

std::filesystem::path AppRelaunchPrompt::currentExecutable() {
    std::error_code ec;
    // The error_code overload keeps a failed read from throwing. The empty path returned instead
    // makes startRelaunch give up before it spawns anything.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : path;
}

std::optional<pid_t> AppRelaunchPrompt::startRelaunch(const std::filesystem::path& executable,
                                                      const std::optional<std::string>& dashboard) {
    if (executable.empty()) return std::nullopt;
    const std::string dashboardPrefix = std::string(dashboardVariable) + "=";
    std::vector<std::string> inherited;
    // A process that was itself relaunched still carries these markers, and copying them would
    // leave two entries of one name. The 17 characters compared include the "=", so this test does
    // not match CORVANE_RELAUNCH_DASHBOARD, which needs the second one.
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "CORVANE_RELAUNCH=", 17) != 0 &&
            std::strncmp(*entry, dashboardPrefix.c_str(), dashboardPrefix.size()) != 0)
            inherited.emplace_back(*entry);
    // The new process chooses its language from the preference file, not from this run's
    // override of LANGUAGE.
    std::vector<std::string> environment = LanguagePreferences::relaunchEnvironment(inherited);
    environment.emplace_back(kRelaunchVariable);
    if (dashboard) environment.push_back(dashboardPrefix + *dashboard);
    // These pointers lead into the strings of `environment`, so they are taken only after its last
    // push_back, which could move the strings. The closing null marks the end of the array for
    // posix_spawn.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: it must not end with this process's terminal or process group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return std::nullopt;
    return pid;
}

void AppRelaunchPrompt::relaunchAfterCurrentInstanceQuits(const std::optional<std::string>& dashboard) {
    const auto executable = currentExecutable();
    std::cerr << "Corvane language relaunch executable: " << executable.string() << std::endl;
    startRelaunch(executable, dashboard);
    // Queued, so the quit runs from the event loop after the current call has returned, not inside
    // the handler that asked.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace corvane
