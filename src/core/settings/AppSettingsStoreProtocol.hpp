#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/common/Error.hpp"
#include "core/settings/AppSettings.hpp"

namespace corvane {

class LoggingService;

// The settings file is there but could not be read (too many open files, an I/O error): its
// content is unknown, so it is neither set aside nor to be saved over.
class SettingsReadError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
    SettingsReadError(const std::string& what, std::error_code code) : CorvaneError(what), code_(code) {}

    // The system's error, when one is known: what the user is told is worked out from it.
    std::error_code code() const { return code_; }

  private:
    std::error_code code_;
};

// The settings file is there but cannot be read, and what the services use meanwhile.
struct SettingsFileReadProblem {
    std::string reason;  // the system's English, for the log
    std::error_code code;
    // When the settings in use were read; none: nothing was read since the start, so the
    // defaults are in use.
    std::optional<std::chrono::system_clock::time_point> lastReadAt;
    bool operator==(const SettingsFileReadProblem&) const = default;
};

// How services reach the settings file, so that tests and tools can give them another store.
//
// Who hears a change: nearly every service reads the settings afresh each time it acts (a poll,
// a start, a request), so a save reaches it with no message. Only what holds on to settings
// between acts subscribes here, today the local API, whose listener starts again on the saved
// port. Every save that succeeds notifies, whoever made it (PUT /settings, the dashboard).
class AppSettingsStoreProtocol {
  public:
    using SavedObserver = std::function<void(const AppSettings&)>;
    // Hears the file become unreadable (a problem) and readable again (none), once each time.
    using ReadStateObserver = std::function<void(const std::optional<SettingsFileReadProblem>&)>;

    virtual ~AppSettingsStoreProtocol() = default;
    // Never fails: an absent file gives the defaults; a file that cannot be read gives the
    // settings last read (the defaults when none was), so that the user's choices stay in force.
    virtual AppSettings load(LoggingService& loggingService) = 0;
    // For a caller that saves what it loaded: throws when the file is there but could not be
    // read, so that defaults never replace settings nobody could read.
    virtual AppSettings loadForChange(LoggingService& loggingService) { return load(loggingService); }
    // Writes the whole value and the marker, then notifies the subscribers; throws the error of
    // the step that failed, and then notifies nobody.
    virtual void save(const AppSettings& settings) = 0;
    // A save that leaves a file already holding exactly what it would write (and its marker)
    // as it is, notifying nobody; true when it wrote.
    virtual bool saveIfChanged(const AppSettings& settings) {
        save(settings);
        return true;
    }

    // Changes whenever a load may give something else (a save, the file replaced, written or made
    // unreadable), without reading the file; none where the store cannot tell.
    virtual std::optional<std::string> storedVersion() const { return std::nullopt; }
    // Why the file could not be read at the last load, while it still cannot.
    virtual std::optional<SettingsFileReadProblem> readProblem() const { return std::nullopt; }

    // The observer runs after every successful save, on the saving thread, with no lock of the
    // store held, so it may load or save itself.
    void subscribe(SavedObserver observer) {
        std::lock_guard lock(observersMutex_);
        observers_.push_back(std::move(observer));
    }

    // The observer runs on the loading thread, with no lock of the store held.
    void subscribeReadState(ReadStateObserver observer) {
        std::lock_guard lock(observersMutex_);
        readStateObservers_.push_back(std::move(observer));
    }

  protected:
    void notifyReadState(const std::optional<SettingsFileReadProblem>& problem) const {
        std::vector<ReadStateObserver> observers;
        {
            std::lock_guard lock(observersMutex_);
            observers = readStateObservers_;
        }
        for (const auto& observer : observers) observer(problem);
    }

    // For implementations, once the value is stored.
    void notifySaved(const AppSettings& settings) const {
        std::vector<SavedObserver> observers;
        {
            std::lock_guard lock(observersMutex_);
            observers = observers_;
        }
        for (const auto& observer : observers) observer(settings);
    }

  private:
    mutable std::mutex observersMutex_;
    std::vector<SavedObserver> observers_;
    std::vector<ReadStateObserver> readStateObservers_;
};

}  // namespace corvane
