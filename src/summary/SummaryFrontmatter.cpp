/*
 * Cuts a summary text into a leading block fenced by marker lines and the body after it, then
 * reads single values out of either. The block and body readers share one path: lines() splits at
 * line feeds, closingLine() finds the end of the block, and the pieces between or after are joined
 * or returned. status() cuts the block itself, while integer() takes one in the form frontmatter()
 * returns. Nothing is kept between calls, and the views from lines() and bodyLines() point into
 * the caller's text, which must outlive them.
 */
#include "summary/SummaryFrontmatter.hpp"

#include "core/common/DecimalFormat.hpp"
#include "core/common/Unicode.hpp"

namespace corvane {
namespace {

constexpr std::string_view kMarker = "---";

// The index of the line that closes a block opened by the first line.
std::optional<std::size_t> closingLine(const std::vector<std::string_view>& lines) {
    // Fewer than two lines cannot hold both markers; the size test also keeps front() off an empty
    // vector.
    if (lines.size() < 2 || lines.front() != kMarker) return std::nullopt;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i] == kMarker) return i;
    return std::nullopt;
}

// White space other than line breaks, as a line's key is trimmed.
std::string_view trimBlanks(std::string_view text) {
    std::size_t start = 0;
    while (const auto decoded = Unicode::decodeAt(text, start)) {
        if (!Unicode::isWhitespace(decoded->codePoint) || Unicode::isLineBreak(decoded->codePoint)) break;
        start = decoded->next;
    }
    text.remove_prefix(start);
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so a multi-byte
        // character is decoded whole rather than from its last byte.
        std::size_t begin = end - 1;
        while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        const auto decoded = Unicode::decodeAt(text, begin);
        if (!decoded || !Unicode::isWhitespace(decoded->codePoint) ||
            Unicode::isLineBreak(decoded->codePoint))
            break;
        end = begin;
    }
    return text.substr(0, end);
}

// The text split at every line-break character, empty lines kept.
std::vector<std::string_view> splitAtLineBreaks(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0, at = 0;
    while (const auto decoded = Unicode::decodeAt(text, at)) {
        if (Unicode::isLineBreak(decoded->codePoint)) {
            out.push_back(text.substr(start, at - start));
            start = decoded->next;
        }
        at = decoded->next;
    }
    out.push_back(text.substr(start));
    return out;
}

}  // namespace

std::vector<std::string_view> SummaryFrontmatter::lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        out.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // A text ending in a line feed yields a last empty line: "a\n" gives "a" and "".
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

std::optional<std::string> SummaryFrontmatter::frontmatter(std::string_view text) {
    const auto all = lines(text);
    const auto close = closingLine(all);
    if (!close) return std::nullopt;
    std::string out;
    // With nothing between the markers ("---\n---") the block closes at index 1, the loop does not
    // run and the result is an empty string, not none.
    for (std::size_t i = 1; i < *close; ++i) {
        if (i > 1) out += '\n';
        out += all[i];
    }
    return out;
}

std::vector<std::string_view> SummaryFrontmatter::bodyLines(std::string_view text) {
    auto all = lines(text);
    if (const auto close = closingLine(all))
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(*close) + 1);
    return all;
}

std::string SummaryFrontmatter::withoutFrontmatter(std::string_view text) {
    const auto all = lines(text);
    const auto close = closingLine(all);
    if (!close) return std::string(text);
    std::string body;
    for (std::size_t i = *close + 1; i < all.size(); ++i) {
        if (i > *close + 1) body += '\n';
        body += all[i];
    }
    return std::string(Unicode::trimWhitespace(body));
}

std::optional<std::string> SummaryFrontmatter::status(std::string_view text) {
    const auto block = frontmatter(text);
    if (!block) return std::nullopt;
    for (const auto line : lines(*block)) {
        if (line.empty() || !line.starts_with("status:")) continue;
        // "status:" alone gives none; "status: " gives the empty status.
        const auto rest = line.substr(std::string_view("status:").size());
        // The search ends here; a later "status:" line is not tried.
        if (rest.empty()) return std::nullopt;
        const auto value = Unicode::trimWhitespace(rest);
        if (value == "partial_success") return std::string("partial");
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> SummaryFrontmatter::firstBodyLine(std::string_view text) {
    for (const auto line : bodyLines(text)) {
        auto trimmed = Unicode::trimWhitespace(line);
        if (trimmed.empty()) continue;
        const auto marks = trimmed.find_first_not_of('#');
        if (marks == std::string_view::npos) return std::string();
        // For "## Plan" marks is 2, and the second trim drops the space left in front of "Plan".
        if (marks > 0) trimmed = Unicode::trimWhitespace(trimmed.substr(marks));
        return std::string(trimmed);
    }
    return std::nullopt;
}

std::optional<std::int64_t> SummaryFrontmatter::integer(std::string_view key,
                                                        const std::optional<std::string>& frontmatter) {
    if (!frontmatter) return std::nullopt;
    // Splits more finely than lines(), so a value also ends at line-break characters other than a
    // line feed.
    for (const auto line : splitAtLineBreaks(*frontmatter)) {
        const auto trimmed = trimBlanks(line);
        // starts_with() has to come first: it proves that key.size() lies within the line, without
        // which substr() could throw. For the key "speakers", the line "speakers_mode: 2" is
        // passed over because the next character is not a colon.
        if (!trimmed.starts_with(key) || trimmed.substr(key.size(), 1) != ":") continue;
        return parseSignedDecimal(Unicode::trimWhitespace(trimmed.substr(key.size() + 1)));
    }
    return std::nullopt;
}

}  // namespace corvane
