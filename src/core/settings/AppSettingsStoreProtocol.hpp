#pragma once
#include "core/common/Error.hpp"
#include "core/settings/AppSettings.hpp"

namespace corvane {

class LoggingService;

// The settings file is there but could not be read (too many open files, an I/O error): its
// content is unknown, so it is neither set aside nor to be saved over.
class SettingsReadError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

// How services reach the settings file, so that tests and tools can give them another store.
class AppSettingsStoreProtocol {
  public:
    virtual ~AppSettingsStoreProtocol() = default;
    // Never fails: an absent or unreadable file gives the defaults.
    virtual AppSettings load(LoggingService& loggingService) = 0;
    // For a caller that saves what it loaded: throws when the file is there but could not be
    // read, so that defaults never replace settings nobody could read.
    virtual AppSettings loadForChange(LoggingService& loggingService) { return load(loggingService); }
    // Writes the whole value and the marker; throws the error of the step that failed.
    virtual void save(const AppSettings& settings) = 0;
};

}  // namespace corvane
