#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// Shows a notification through the desktop's notification server
// (org.freedesktop.Notifications on the session bus), with the desktop's sound for a new
// message. Each call makes a new notification; none replaces an earlier one.
class DesktopNotificationSender {
  public:
    DesktopNotificationSender() = delete;

    // The server's id of the new notification. Throws SessionBusError (a CorvaneError).
    static std::uint32_t show(const std::string& title, const std::string& body);

    // Servers that offer "body-markup" read the body as markup; ours is plain text, so that
    // a meeting title such as "<b>Q3</b> & co" shows as written.
    static std::string escapedForMarkup(std::string_view text);
};

}  // namespace corvane
