#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/lifecycle/LaunchAtLoginServiceProtocol.hpp"

namespace corvane {

// The login item on Linux desktops: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/<application id>.desktop" (~/.config when unset), that starts
// the running executable. An entry that the desktop marks as switched off (Hidden=true,
// X-GNOME-Autostart-enabled=false) counts as not registered.
class XDGAutostartLaunchAtLoginService final : public LaunchAtLoginServiceProtocol {
  public:
    // Defaults: the autostart folder of the environment and the running executable.
    explicit XDGAutostartLaunchAtLoginService(
        std::optional<std::filesystem::path> autostartDirectory = std::nullopt,
        std::optional<std::filesystem::path> executable = std::nullopt);

    // notFound when there is no entry and no executable to point one at.
    LaunchAtLoginServiceStatus status() const override;
    void registerService() override;
    void unregister() override;

    std::filesystem::path desktopFileURL() const;
    // The Exec value for `executable`, quoted and escaped as desktop entries require.
    static std::string execValue(const std::filesystem::path& executable);
    static std::filesystem::path defaultAutostartDirectory();

  private:
    std::filesystem::path autostartDirectory_;
    std::filesystem::path executable_;
};

}  // namespace corvane
