/*
 * Cuts iCalendar text into components, lines and parameters and turns their raw values into
 * strings, days and seconds. componentBodies finds the blocks of one component, splitLine parts a
 * content line into head and value, and parameter searches that head again for one named setting.
 * The cutting and trimming functions return views into the caller's text, so that text must
 * outlive their results; functions that change characters return new strings. Nothing is kept
 * between calls, and malformed input to the parsers yields an empty optional rather than an
 * exception.
 */
#include "calendar/ICalendarText.hpp"

#include <date/date.h>

#include <algorithm>

#include "core/common/Unicode.hpp"

namespace corvane::CalDAVCalendarParser::text {
namespace {

// Works on ASCII letters alone and ignores the locale, so the bytes of a multi-byte UTF-8
// character pass through unchanged.
char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool isAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first `separator` at or after `from` outside double quotes; when the quotes never close,
// the first one after `from` (a stray quote must not swallow the rest of the line).
std::size_t findUnquoted(std::string_view text, char separator, std::size_t from) {
    bool quoted = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == separator && !quoted) {
            return i;
        }
    }
    // An odd number of quotes leaves `quoted` set, and the search is repeated without regard to
    // them: in `A="x:y` the colon at index 4 is found after all.
    return quoted ? text.find(separator, from) : std::string_view::npos;
}

// Skips leading separators, then gives the piece up to the next one (outside quotes when
// `quotesProtect`) and what follows it.
std::pair<std::string_view, std::optional<std::string_view>> cutOnce(std::string_view text, char separator,
                                                                     bool quotesProtect = false) {
    // Text that is empty or all separators gives npos here; capping it at the size makes the
    // substr calls below return an empty view instead of throwing.
    const auto begin = std::min(text.find_first_not_of(separator), text.size());
    const auto cut = quotesProtect ? findUnquoted(text, separator, begin) : text.find(separator, begin);
    if (cut == std::string_view::npos) return {text.substr(begin), std::nullopt};
    const auto rest = text.substr(cut + 1);
    // A separator at the very end counts as no second part, so "SUMMARY:" cut at the colon gives
    // "SUMMARY" and no value.
    if (rest.empty()) return {text.substr(begin, cut - begin), std::nullopt};
    return {text.substr(begin, cut - begin), rest};
}

// Does no bounds check: the caller must know that `text` holds offset + count characters. Signs
// and blanks fail like any other non-digit, and `out` is then left with the digits read so far.
bool readDigits(std::string_view text, std::size_t offset, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = offset; i < offset + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

// Quotes protect ":" and ";" in parameter values (TZID="(UTC+01:00) Amsterdam, Berlin",
// SENT-BY="mailto:a@example.com"), so the value begins after the first colon outside them.
LineParts splitLine(std::string_view line) {
    const auto [head, value] = cutOnce(line, ':', true);
    // The head is cut without quote protection because the name ends at the first semicolon, ahead
    // of any parameter that could hold a quote.
    const auto name = cutOnce(head, ';').first;
    return LineParts{head, name, value};
}

std::optional<std::string_view> parameter(std::string_view head, std::string_view name) {
    std::optional<std::string_view> found;
    // The first non-empty piece is the property name and must not be matched as a parameter. Empty
    // pieces are passed over before this flag is looked at, so a leading or doubled semicolon does
    // not use it up.
    bool isName = true;
    std::size_t position = 0;
    while (position <= head.size() && !found) {
        auto end = findUnquoted(head, ';', position);
        if (end == std::string_view::npos) end = head.size();
        const auto piece = head.substr(position, end - position);
        // When the last piece ends at head.size(), this moves one past the size and so ends the
        // loop.
        position = end + 1;
        if (piece.empty()) continue;
        if (isName) {
            isName = false;
            continue;
        }
        // Only the first equals sign cuts, so a value may contain more of them. A piece such as
        // "TZID=" has no value and the search goes on, whereas `TZID=""` is found with an empty
        // value. Of duplicates, the first one with a value wins.
        const auto [key, value] = cutOnce(piece, '=');
        if (!value || !equalsCaseless(key, name)) continue;
        std::string_view unquoted = *value;
        while (!unquoted.empty() && unquoted.front() == '"') unquoted.remove_prefix(1);
        while (!unquoted.empty() && unquoted.back() == '"') unquoted.remove_suffix(1);
        found = unquoted;
    }
    return found;
}

std::string unescaped(std::string_view raw, bool* lenient) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it is.
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (next == ',' || next == ';' || next == '"' || next == 'n') {
                out += next == 'n' ? '\n' : next;
                // The flag is set but never cleared here, so one variable can gather the result of
                // several calls, and the caller must initialise it.
                if (next == '"' && lenient) *lenient = true;
                ++i;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    if (text.empty()) return text;
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    // Shortcut for text with nothing to trim. A first or last byte from 0x80 up may belong to a
    // Unicode space such as U+00A0, so that case is left to the full trim.
    if (first < 0x80 && last < 0x80 && !isAsciiSpace(first) && !isAsciiSpace(last)) return text;
    return Unicode::trimWhitespace(text);
}

std::string asciiUppercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiUpper);
    return out;
}

std::string lowercased(std::string_view text) {
    // Pure ASCII text skips the Unicode case mapping; a single byte from 0x80 up sends the whole
    // text through it.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
    return Unicode::lowercased(text);
}

bool equalsCaseless(std::string_view text, std::string_view asciiWord) {
    // The size test must come first, since std::equal reads as many characters from `asciiWord` as
    // `text` has. Only ASCII letters are folded; other bytes must match exactly.
    return text.size() == asciiWord.size() &&
           std::equal(text.begin(), text.end(), asciiWord.begin(),
                      [](char a, char b) { return asciiUpper(a) == asciiUpper(b); });
}

std::size_t findCaseless(std::string_view text, std::string_view asciiNeedle, std::size_t from) {
    if (asciiNeedle.empty() || text.size() < asciiNeedle.size() || from > text.size())
        return std::string_view::npos;
    // A character without letter case (the colon of "BEGIN:VEVENT") is found by the library's
    // fast search and the rest compared around it: a calendar of megabytes is searched on every
    // poll, and most of its characters would begin a comparison otherwise.
    const auto anchor =
        static_cast<std::size_t>(std::find_if(asciiNeedle.begin(), asciiNeedle.end(),
                                              [](char c) { return asciiUpper(c) == asciiLower(c); }) -
                                 asciiNeedle.begin());
    if (anchor < asciiNeedle.size()) {
        // Starting at from + anchor keeps `start` at or after `from`, so the subtraction cannot
        // wrap. For "BEGIN:VEVENT" the anchor is 5: in "xbegin:vevent" the colon is found at 6 and
        // the match starts at 1.
        for (auto at = text.find(asciiNeedle[anchor], from + anchor); at != std::string_view::npos;
             at = text.find(asciiNeedle[anchor], at + 1)) {
            const auto start = at - anchor;
            if (start + asciiNeedle.size() > text.size()) break;
            if (equalsCaseless(text.substr(start, asciiNeedle.size()), asciiNeedle)) return start;
        }
        return std::string_view::npos;
    }
    // Reached when the needle consists of letters alone and so offers no anchor; every position is
    // then tested by its first letter before the full comparison.
    const char lead = asciiLower(asciiNeedle.front());
    for (std::size_t i = from; i + asciiNeedle.size() <= text.size(); ++i) {
        if (asciiLower(text[i]) != lead) continue;
        if (equalsCaseless(text.substr(i, asciiNeedle.size()), asciiNeedle)) return i;
    }
    return std::string_view::npos;
}

std::string withoutCaseless(std::string_view text, std::string_view asciiNeedle) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (true) {
        const auto at = findCaseless(text, asciiNeedle, from);
        if (at == std::string_view::npos) break;
        out.append(text.substr(from, at - from));
        // Continues behind the removed needle and does not look at the joined text again: taking
        // "ab" out of "aabb" leaves "ab". An empty needle is never found, so the text comes back
        // whole.
        from = at + asciiNeedle.size();
    }
    out.append(text.substr(from));
    return out;
}

namespace {

// The first position at or after `from` where a content line reads `asciiLine`: at the text's
// start or after a line feed, with nothing but blanks before its line ends.
std::size_t findContentLine(std::string_view text, std::string_view asciiLine, std::size_t from) {
    for (auto at = findCaseless(text, asciiLine, from); at != std::string_view::npos;
         at = findCaseless(text, asciiLine, at + 1)) {
        // A folded continuation line starts with a blank, so a match inside it has that blank
        // before it rather than a line feed and is passed over.
        if (at > 0 && text[at - 1] != '\n') continue;
        // Rejects longer names, as "BEGIN:VEVENTX" does not match "BEGIN:VEVENT". Reaching the end
        // of the text counts as a line end.
        const auto rest = text.find_first_not_of(" \t\r", at + asciiLine.size());
        if (rest == std::string_view::npos || text[rest] == '\n') return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> componentBodies(std::string_view text, std::string_view asciiName) {
    const auto beginLine = "BEGIN:" + std::string(asciiName);
    const auto endLine = "END:" + std::string(asciiName);
    std::vector<std::string_view> bodies;
    auto begin = findContentLine(text, beginLine, 0);
    while (begin != std::string_view::npos) {
        const auto bodyStart = begin + beginLine.size();
        // Looking for the next BEGIN before the END confines a component without an END line to
        // its own stretch, so it cannot swallow the one after it.
        const auto next = findContentLine(text, beginLine, bodyStart);
        std::string_view piece =
            text.substr(bodyStart, next == std::string_view::npos ? next : next - bodyStart);
        if (const auto end = findContentLine(piece, endLine, 0); end != std::string_view::npos)
            piece = piece.substr(0, end);
        // The body still starts with the line break of its BEGIN line:
        // "BEGIN:VEVENT\nA:1\nEND:VEVENT" gives "\nA:1\n".
        bodies.push_back(piece);
        begin = next;
    }
    return bodies;
}

// Links end at white space ([\t\n\f\r] and the space separators of Unicode), at "<", ">",
// a double quote, ")" and a backslash.
std::size_t linkCharacterLength(std::string_view text, std::size_t offset) {
    const auto c = static_cast<unsigned char>(text[offset]);
    if (c < 0x80) {
        switch (c) {
            case '\t':
            case '\n':
            case '\f':
            case '\r':
            case ' ':
            case '<':
            case '>':
            case '"':
            case ')':
            case '\\':
                return 0;
            default:
                return 1;
        }
    }
    const auto decoded = Unicode::decodeAt(text, offset);
    const char32_t cp = decoded->codePoint;
    const bool separator = cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
                           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    // `next` is the offset behind the decoded character, so a two-byte "é" gives 2, while a
    // no-break space gives 0 and ends the link.
    return separator ? 0 : decoded->next - offset;
}

std::optional<std::int64_t> parseDate(std::string_view text) {
    int year = 0;
    int month = 0;
    int day = 0;
    // The length test stands first because readDigits relies on it.
    if (text.size() != 8 || !readDigits(text, 0, 4, year) || !readDigits(text, 4, 2, month) ||
        !readDigits(text, 6, 2, day))
        return std::nullopt;
    const date::year_month_day date{date::year{year}, date::month{static_cast<unsigned>(month)},
                                    date::day{static_cast<unsigned>(day)}};
    // ok() refuses days the month lacks: "20240229" gives 19782, "20230229" nothing. Year 0 needs
    // its own test because the library accepts it.
    if (year == 0 || !date.ok()) return std::nullopt;
    return date::sys_days(date).time_since_epoch().count();
}

std::optional<std::chrono::seconds> parseDateTime(std::string_view text) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The exact length also turns away a trailing "Z", so a caller has to take that off first.
    if (text.size() != 15 || text[8] != 'T') return std::nullopt;
    const auto day = parseDate(text.substr(0, 8));
    if (!day || !readDigits(text, 9, 2, hour) || !readDigits(text, 11, 2, minute) ||
        !readDigits(text, 13, 2, second))
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // The day count is 64 bits wide, which makes the whole sum so. "20240229T013000" gives 19782 *
    // 86400 + 5400 = 1709170200.
    return std::chrono::seconds(*day * 86'400 + hour * 3'600 + minute * 60 + second);
}

DateOnly dateOnlyFromDays(std::int64_t dayNumber) {
    const date::year_month_day day{date::sys_days(date::days(dayNumber))};
    // The library's month and day convert explicitly to unsigned, hence the double casts.
    return DateOnly{static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                    static_cast<int>(static_cast<unsigned>(day.day()))};
}

// Reverses dateOnlyFromDays, with 1970-01-01 as day 0. Unlike parseDate it does not check the
// fields, so `day` should be a real date.
std::int64_t daysFromDateOnly(DateOnly day) {
    const date::year_month_day date{date::year{day.year}, date::month{static_cast<unsigned>(day.month)},
                                    date::day{static_cast<unsigned>(day.day)}};
    return date::sys_days(date).time_since_epoch().count();
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both hex digits must be present: "ab%2" fails here, while "%20" just fits.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked on the finished string because one character may be spread over several escapes:
    // "%C3%A9" is a valid "é", but "%C3" alone is refused.
    if (!Unicode::isValidUTF8(out)) return std::nullopt;
    return out;
}

}  // namespace corvane::CalDAVCalendarParser::text
