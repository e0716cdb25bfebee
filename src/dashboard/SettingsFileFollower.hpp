#pragma once
#include <QFuture>
#include <QThreadPool>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "dashboard/DashboardWorkers.hpp"
#include "dashboard/SettingsWriter.hpp"

namespace corvane {

struct DashboardDependencies;

// How the dashboard keeps up with the settings file: the version its panes show, the reads that
// bring a changed file in, why the file cannot be read now, and the one lane every write of the
// dashboard's own takes. A write is counted as it joins the lane, so a read that overlapped one,
// which may show the file from before it, is known and dropped. GUI thread only.
class SettingsFileFollower {
  public:
    explicit SettingsFileFollower(std::shared_ptr<const DashboardDependencies> dependencies);
    ~SettingsFileFollower();
    SettingsFileFollower(const SettingsFileFollower&) = delete;
    SettingsFileFollower& operator=(const SettingsFileFollower&) = delete;

    // What one read of the file brought: nothing when a loaded copy is asked for again and the
    // store has not changed since.
    struct Read {
        dashboard::Attempt<StoredWorkingCopy> attempt;
        std::optional<std::string> version;
        // Writes of the dashboard's own begun before the read.
        std::uint64_t writes = 0;
        // Why the store could not read the file at its last load, and what is in force meanwhile.
        std::optional<SettingsFileReadProblem> problem;
    };
    // The whole stored copy, unless `loaded` and the store's version is still the one shown.
    QFuture<Read> read(bool loaded) const;
    // A read as it stands, with nothing new in it (while a write runs).
    Read unchanged() const;
    // The read began before a write of the dashboard's own that it may not show.
    bool overlapsWrite(const Read& read) const { return read.writes != writesStarted_; }
    // Takes what a read says of the file's state; whether anything shown changed.
    bool takeProblem(const Read& read);
    bool takeReadError(const Read& read);

    // The only way the dashboard writes the stored settings: one at a time, in the order asked
    // for, each counted.
    template <typename Work>
    auto write(Work work) {
        ++writesStarted_;
        return dashboard::run(lane_.get(), std::move(work));
    }
    template <typename T, typename Work>
    QFuture<dashboard::Attempt<T>> writeAttempt(Work work) {
        ++writesStarted_;
        return dashboard::runAttempt<T>(std::move(work), lane_.get());
    }
    // After a write of the dashboard's own: its version is the one the panes show, unless the
    // store had moved on before it.
    void followOwnWrite(const SettingsWriter::VersionStep& step) {
        if (step.before == version_) version_ = step.after;
    }
    void showVersion(std::optional<std::string> version) { version_ = std::move(version); }

    // The stored settings under a loaded working copy: the values nobody edited follow the file,
    // edited ones stay edited against the baseline they were typed over, so that a save asks
    // where the file moved them too.
    struct Merge {
        SettingsWorkingCopy copy;
        std::vector<std::string> baseline;
        // Fields the file moved that nobody edited: what the pane now shows anew.
        std::vector<std::size_t> changed;
        bool edited = false;
        // The calendar connection (address, user, password, calendar) was edited, or moved by the file.
        bool connectionEdited = false;
        bool connectionChanged = false;
    };
    static Merge merge(SettingsWorkingCopy stored, const std::vector<std::string>& storedParts,
                       const SettingsWorkingCopy& typed, const std::vector<std::string>& typedParts,
                       const std::vector<std::string>& savedParts);

    // Why the file could not be read for the working copy (in the interface language).
    const std::optional<std::string>& readError() const { return readError_; }
    void clearReadError() { readError_.reset(); }
    // Said on the Status pane while the file cannot be read: why, and which settings are in force.
    std::optional<std::string> problemMessage() const;

  private:
    std::shared_ptr<const DashboardDependencies> dependencies_;
    std::optional<std::string> version_;
    std::uint64_t writesStarted_ = 0;
    std::optional<std::string> readError_;
    std::optional<SettingsFileReadProblem> problem_;
    std::unique_ptr<QThreadPool> lane_;
};

// Why the settings file could not be read, in the interface language and without its path: the
// system's English text, with the full path, stays in the log.
std::string settingsReadReason(const std::exception_ptr& error);

}  // namespace corvane
