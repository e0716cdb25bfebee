#pragma once
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// The recorder fails in English: the log, the jobs file and the local API keep that text. What
// the user reads (a refused start in the window, an ended recording's notification) goes through
// here into the interface language.

// Every text the recorder and its errors fail with, as an English format whose "%@"s stand for
// what the failure fills in (a device, a file, the audio server's own words), in that order.
std::span<const char* const> recorderMessageFormats();

// `message`, an English text of the recorder, in the interface language: the format it was made
// from, translated, with the same fillings. A text made from no format stays as it is.
std::string localizedRecorderMessage(std::string_view message);

}  // namespace corvane
