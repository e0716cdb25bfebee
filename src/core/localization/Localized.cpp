/*
 * Looks up interface texts through gettext, using the English wording as the key. Every lookup
 * first passes through a one-time binding that picks a catalogue directory, makes sure the message
 * locale is not plain "C", and asks for UTF-8 output. Placeholders are filled only after
 * translation, so the keys stay constant.
 */
#include "core/localization/Localized.hpp"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <mutex>
#include <system_error>

#include "BuildInfo.hpp"

namespace corvane {
namespace {

constexpr const char* kDomain = "corvane";
std::once_flag gBindOnce;

std::filesystem::path installedLocaleDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // Two levels up from the binary: /opt/x/bin/app gives /opt/x/share/locale.
    const auto candidate = exe.parent_path().parent_path() / "share" / "locale";
    return std::filesystem::exists(candidate / "ru" / "LC_MESSAGES" / "corvane.mo", ec)
               ? candidate
               : std::filesystem::path{};
}

void bind(const std::filesystem::path& requested) {
    std::filesystem::path dir = requested;
    if (dir.empty()) dir = installedLocaleDirectory();
    if (dir.empty()) dir = std::filesystem::path(std::string(build::kLocaleBuildDir));
    // gettext ignores LANGUAGE under the "C" locale; C.UTF-8 keeps byte semantics and lets it work.
    if (!std::setlocale(LC_MESSAGES, "")) std::setlocale(LC_MESSAGES, "C.UTF-8");
    // A null locale only queries; the call above can succeed and still select "C" when the
    // environment names no locale.
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    if (current && (std::string_view(current) == "C" || std::string_view(current) == "POSIX"))
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    bindtextdomain(kDomain, dir.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
}

}  // namespace

void initializeLocalization(const std::filesystem::path& localeDirectory) {
    // Only the first call's directory counts; concurrent callers wait here until binding is done.
    std::call_once(gBindOnce, [&] { bind(localeDirectory); });
}

std::string localized(const char* english) {
    initializeLocalization();
    return dgettext(kDomain, english);
}

std::string localized(const char* english, std::string_view argument) {
    return filledIn(localized(english), argument);
}

std::string localizedCount(const char* singular, const char* plural, std::int64_t count) {
    initializeLocalization();
    std::string text = dngettext(kDomain, singular, plural, static_cast<unsigned long>(count));
    // A form without "%d" is returned unchanged.
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
}

}  // namespace corvane
