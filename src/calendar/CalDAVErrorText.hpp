#pragma once
#include <exception>
#include <string>
#include <string_view>

namespace corvane {

// What a failed calendar request tells the user: one text per cause, the same in the dashboard,
// the local API and the log. A transfer that failed reads as the transfer error texts say; a
// refused login, an untrusted certificate and an address refused say what to do; the calendar's
// other errors keep their text. A failure the fetch cache repeats is told as that failure.

// In the interface language, for the dashboard.
std::string localizedCalDAVErrorDescription(const std::exception_ptr& error);
// In English, for the local API.
std::string calDAVErrorDescription(const std::exception_ptr& error);
// The English text for the log, followed by the transfer library's own words where they add to it.
std::string calDAVErrorLogDescription(const std::exception_ptr& error);
// A description and a further sentence, as the pause lines join them: one period, not two.
std::string followedBySentence(std::string_view description, std::string_view next);

}  // namespace corvane
