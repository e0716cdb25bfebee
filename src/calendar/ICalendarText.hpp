#pragma once
// Small text helpers of the iCalendar reader, kept apart so the reader and the recurrence
// expansion share them. Views in, views out wherever nothing has to change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/CalDAVCalendarParser.hpp"

namespace corvane::CalDAVCalendarParser::text {

// A content line cut at its first colon. Leading colons and semicolons are skipped, as if the
// line began after them; an empty value counts as none.
struct LineParts {
    std::string_view head;  // name and parameters
    std::string_view name;  // as written
    std::optional<std::string_view> rawValue;
};
LineParts splitLine(std::string_view line);

// The value of parameter `name` (any letter case) in a line's head, without surrounding quotes.
std::optional<std::string_view> parameter(std::string_view head, std::string_view name);

// Decodes "\,", "\n", "\;" and "\"", which some writers use for a quote (`lenient` is then
// set); every other backslash stays.
std::string unescaped(std::string_view raw, bool* lenient = nullptr);

// Without leading and trailing white space of any script.
std::string_view trimmed(std::string_view text);
std::string asciiUppercased(std::string_view text);
std::string lowercased(std::string_view text);
bool equalsCaseless(std::string_view text, std::string_view asciiWord);
// The first position at or after `from` where `asciiNeedle` stands in any letter case.
std::size_t findCaseless(std::string_view text, std::string_view asciiNeedle, std::size_t from);
std::string withoutCaseless(std::string_view text, std::string_view asciiNeedle);

// The bodies of the components `asciiName` ("VEVENT") of a text, in document order: each from
// its BEGIN line to its END line, the next BEGIN line or the text's end. BEGIN and END count
// only as whole content lines (any letter case, blanks after them allowed), never inside
// another property's value or a folded continuation of one.
std::vector<std::string_view> componentBodies(std::string_view text, std::string_view asciiName);

// Length in bytes of the character at `offset` when it may stand in a link, else 0.
std::size_t linkCharacterLength(std::string_view text, std::size_t offset);

// Calls `each` with every non-empty piece of `text` cut at `separator`.
template <typename Each>
void forEachPiece(std::string_view text, char separator, Each each) {
    std::size_t position = 0;
    while (position <= text.size()) {
        auto end = text.find(separator, position);
        if (end == std::string_view::npos) end = text.size();
        if (end > position) each(text.substr(position, end - position));
        position = end + 1;
    }
}

// "yyyyMMdd" as days since 1970-01-01; none unless it is a real date.
std::optional<std::int64_t> parseDate(std::string_view text);
// "yyyyMMdd'T'HHmmss" as seconds since 1970-01-01 of that wall-clock time.
std::optional<std::chrono::seconds> parseDateTime(std::string_view text);
// "%20" and the like decoded; none when an escape is malformed or the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

DateOnly dateOnlyFromDays(std::int64_t dayNumber);
std::int64_t daysFromDateOnly(DateOnly day);

}  // namespace corvane::CalDAVCalendarParser::text
