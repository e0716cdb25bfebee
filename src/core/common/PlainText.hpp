#pragma once
// Unicode-aware trimming and case mapping for values that users type into settings (names,
// patterns, prompts) and that window titles bring in, whatever their script.
#include <string>
#include <string_view>

namespace corvane {

// The text without Unicode white space and line breaks at either end; inner text unchanged.
std::string trimmedWhitespaceAndNewlines(std::string_view text);

// The Unicode default lower-case mapping of UTF-8 text, independent of the user's locale.
std::string unicodeLowercased(std::string_view text);

}  // namespace corvane
