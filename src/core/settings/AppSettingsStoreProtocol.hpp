#pragma once
#include "core/settings/AppSettings.hpp"

namespace corvane {

class LoggingService;

// How services reach the settings file, so that tests and tools can give them another store.
class AppSettingsStoreProtocol {
  public:
    virtual ~AppSettingsStoreProtocol() = default;
    // Never fails: an absent or unreadable file gives the defaults.
    virtual AppSettings load(LoggingService& loggingService) = 0;
    // Writes the whole value and the marker; throws the error of the step that failed.
    virtual void save(const AppSettings& settings) = 0;
};

}  // namespace corvane
