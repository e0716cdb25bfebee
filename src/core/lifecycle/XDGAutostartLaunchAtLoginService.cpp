/*
 * Implements launch at login as one desktop file in the autostart folder. The file itself is the
 * only record: status() looks at it each time, registerService() writes it whole and unregister()
 * deletes it. Folder and executable are fixed at construction, so later changes to the environment
 * have no effect on an existing object.
 */
#include "core/lifecycle/XDGAutostartLaunchAtLoginService.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/common/AppIdentity.hpp"
#include "core/common/AtomicFile.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr fs::perms kDesktopFilePerms =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// Gives an empty path when the link cannot be read; status() and registerService() treat that as
// no executable.
fs::path runningExecutable() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// True when the [Desktop Entry] group switches the entry off.
bool isSwitchedOff(std::string_view contents) {
    bool inMainGroup = false;
    while (!contents.empty()) {
        // The last line may lack a newline: find() then gives npos, and min() turns it into the
        // remaining length.
        const auto end = std::min(contents.find('\n'), contents.size());
        const auto line = trim(contents.substr(0, end));
        contents = end == contents.size() ? std::string_view() : contents.substr(end + 1);
        if (line.starts_with("[")) {
            // Keys count only in the main group, so Hidden=true below another header such as
            // [Desktop Action New] is ignored.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Trimming both sides makes "Hidden = true" read the same as "Hidden=true".
        const auto key = trim(line.substr(0, equals));
        const auto value = trim(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

}  // namespace

XDGAutostartLaunchAtLoginService::XDGAutostartLaunchAtLoginService(std::optional<fs::path> autostartDirectory,
                                                                   std::optional<fs::path> executable)
    : autostartDirectory_(autostartDirectory ? *autostartDirectory : defaultAutostartDirectory()),
      executable_(executable ? *executable : runningExecutable()) {}

fs::path XDGAutostartLaunchAtLoginService::defaultAutostartDirectory() {
    // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return fs::path(config) / "autostart";
    // An unset or empty HOME falls back to "/", giving "/.config/autostart".
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".config" / "autostart";
}

fs::path XDGAutostartLaunchAtLoginService::desktopFileURL() const {
    return autostartDirectory_ / (std::string(kApplicationID) + ".desktop");
}

std::string XDGAutostartLaunchAtLoginService::execValue(const fs::path& executable) {
    // Quote the argument, escaping what is special inside quotes; then escape backslashes
    // again for the string value, and percent signs for the field codes.
    std::string quoted = "\"";
    // The first pass works on the argument, the second on the whole quoted string, so their order
    // matters. The path /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b", while /opt/50% ends as
    // "/opt/50%%". A backslash in the path ends up as four.
    for (const char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

// An existing entry decides before the executable is looked at, so one left by an earlier install
// still reads as enabled and can be removed. A switched-off entry reads as notRegistered, which
// lets setEnabled(true) overwrite it.
LaunchAtLoginServiceStatus XDGAutostartLaunchAtLoginService::status() const {
    std::error_code ec;
    if (fs::is_regular_file(desktopFileURL(), ec)) {
        std::optional<std::string> contents;
        try {
            contents = readFileIfExists(desktopFileURL());
        } catch (const fs::filesystem_error&) {
            // An entry we cannot read is still one the desktop may start.
        }
        return contents && isSwitchedOff(*contents) ? LaunchAtLoginServiceStatus::notRegistered
                                                    : LaunchAtLoginServiceStatus::enabled;
    }
    if (executable_.empty() || !fs::exists(executable_, ec)) return LaunchAtLoginServiceStatus::notFound;
    return LaunchAtLoginServiceStatus::notRegistered;
}

void XDGAutostartLaunchAtLoginService::registerService() {
    std::error_code ec;
    if (executable_.empty() || !fs::exists(executable_, ec))
        throw LaunchAtLoginError("The application's executable was not found, so it cannot start at login.");
    // A line break in the path would end the Exec line and start another key. The cast keeps UTF-8
    // bytes, negative where char is signed, from counting as control characters.
    for (const char c : executable_.string()) {
        if (static_cast<unsigned char>(c) < 0x20)
            throw LaunchAtLoginError("The application's path cannot be written into an autostart entry.");
    }
    const std::string contents =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Corvane\n"
        "Exec=" +
        execValue(executable_) +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    // File system errors become LaunchAtLoginError, the type callers of the service expect.
    try {
        fs::create_directories(autostartDirectory_);
        writeFileAtomically(desktopFileURL(), contents, kDesktopFilePerms);
    } catch (const fs::filesystem_error& error) {
        throw LaunchAtLoginError(std::string("Could not write the autostart entry: ") + error.what());
    }
}

// Removing an entry that does not exist sets no error, so a repeated call succeeds.
void XDGAutostartLaunchAtLoginService::unregister() {
    std::error_code ec;
    fs::remove(desktopFileURL(), ec);
    if (ec) throw LaunchAtLoginError("Could not remove the autostart entry: " + ec.message());
}

}  // namespace corvane
