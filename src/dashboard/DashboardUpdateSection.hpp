#pragma once
#include <functional>
#include <optional>
#include <string>

#include "core/updates/AppUpdateManifest.hpp"
#include "dashboard/DashboardSection.hpp"
#include "dashboard/StatusLine.hpp"

namespace corvane {

// The sidebar's update check: one at a time; a silent one shows only a newer version.
class DashboardUpdateSection : public DashboardSection {
    Q_OBJECT

  public:
    // The interface language the user chose, when the settings are loaded: the update address
    // follows it. None means the stored choice is read.
    using LanguageChoice = std::function<std::optional<std::string>()>;

    DashboardUpdateSection(std::shared_ptr<const DashboardDependencies> dependencies,
                           const std::uint64_t& generation, LanguageChoice languageChoice);

    bool isCheckingForUpdates() const { return isCheckingForUpdates_; }
    const StatusLine& updateCheckMessage() const { return updateCheckMessage_; }
    const std::optional<AppUpdateManifest>& availableUpdate() const { return availableUpdate_; }

    void checkForUpdates(bool userInitiated);
    // The silent check of the first start of the refresh loops; later starts check nothing.
    void checkForUpdatesOnce();
    // Opens the newer version's download when its address is https.
    void openAvailableUpdateDownload();
    // The dashboard stopped: a check under way ends with it.
    void stop();

  private:
    LanguageChoice languageChoice_;
    bool isCheckingForUpdates_ = false;
    StatusLine updateCheckMessage_;
    std::optional<AppUpdateManifest> availableUpdate_;
    bool didCheckOnce_ = false;
};

}  // namespace corvane
