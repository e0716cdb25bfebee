#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/AppSettingsStoreProtocol.hpp"
#include "recording/RecordingSession.hpp"

namespace corvane {

// What the user is told of the settings file's read state: one notice at each change, and with
// the notice that it reads again, the meetings processed on the defaults meanwhile (nothing read
// since the start), whose summary can now be repeated. Thread-safe.
class SettingsFileNotices {
  public:
    // Tells one change: a problem, or none with the meetings to name (each a meetingName()); true
    // when the notice it replaced was still unread.
    using Tell = std::function<bool(const std::optional<SettingsFileReadProblem>& problem,
                                    const std::vector<std::string>& meetingsOnDefaults)>;

    // Rewrites the notice that the file reads, in place and without telling it again, to name
    // only these meetings.
    using Revise = std::function<void(const std::vector<std::string>& meetingsOnDefaults)>;

    SettingsFileNotices(std::shared_ptr<const AppSettingsStoreProtocol> store, Tell tell, Revise revise = {});

    // What the store told of the file (its read-state subscription).
    void follow(const std::optional<SettingsFileReadProblem>& problem);
    // A meeting whose summary the defaults skipped: named when the file reads again, or at once
    // when it already does (the notice of that is then told again with it). A notice naming it
    // that is replaced unread names it again the next time.
    void noteProcessedOnDefaults(const RecordingSession& session);
    // The meeting of this job has its summary now (repeated by the user): it is no longer named
    // as one without, and the notice that names it says so at once.
    void noteSummarized(const std::string& jobId);

  private:
    struct Meeting {
        std::string jobId;
        std::string name;
    };
    static std::vector<std::string> names(const std::vector<Meeting>& meetings);

    const std::shared_ptr<const AppSettingsStoreProtocol> store_;
    const Tell tell_;
    const Revise revise_;
    // Held while telling, so that a meeting noted meanwhile is neither lost nor told before the
    // state it belongs to; the teller calls back into nothing of this class.
    std::mutex mutex_;
    std::vector<Meeting> pending_;
    // Named by the notice that the file reads, while that is the last change told.
    std::vector<Meeting> named_;
    bool readableTold_ = false;
};

}  // namespace corvane
