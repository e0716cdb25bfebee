/*
 * Renders a summary document as Markdown with YAML frontmatter, and reads back just enough of an
 * earlier one to carry lines over or recognise a fallback. render() wraps the lines of
 * frontmatter(), adds the warning block, then the summary and the ending. frontmatter() writes the
 * document's own keys first, then either fresh metadata or the lines kept by preservedLines(). The
 * append helpers push finished, indented lines onto one shared vector, so the order of calls is
 * the order in the file. Calendar text goes through quoted() or, for notes, into an indented
 * block.
 */
#include "summary/SummaryMarkdown.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "core/common/TimeFormat.hpp"
#include "core/common/Unicode.hpp"

namespace corvane {
namespace {

// Top-level keys dropped from an earlier frontmatter. "transcription:", "audio:" and "calendar:"
// are not in the list, so those blocks survive a rewrite without metadata, whereas old warnings do
// not. A new top-level key written by frontmatter() belongs here too, or a rewrite would carry the
// old line along beside the new one.
constexpr std::array<std::string_view, 8> kWriterKeys = {
    "date:",   "duration:",      "speakers:", "model:", "summary_provider:",
    "status:", "summary_error:", "warnings:"};

constexpr std::string_view kWarningTitle = "> **Recording warning**";
constexpr std::string_view kWarningText =
    "> Corvane detected possible recording or transcription quality issues. Verify the audio and "
    "transcript before relying on this summary.";

// Splits at every line-break character; every piece is kept, empty ones and the last included.
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit) {
    // start marks the beginning of the current piece, offset the character being examined. An
    // empty text still yields one visit, with an empty piece.
    std::size_t start = 0;
    std::size_t offset = 0;
    while (auto decoded = Unicode::decodeAt(text, offset)) {
        if (Unicode::isLineBreak(decoded->codePoint)) {
            visit(text.substr(start, offset - start));
            start = decoded->next;
        }
        offset = decoded->next;
    }
    visit(text.substr(start));
}

std::string integer(std::int64_t value) {
    return std::to_string(value);
}

void appendHex(std::string& out, unsigned value, int digits) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    // Takes the highest four bits first: 0x85 with two digits gives 8 at shift 4, then 5 at shift
    // 0. The shift must be signed for the loop to end.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

// Participant lines at `indent`, or "{}" when the participant says nothing.
void appendParticipant(std::vector<std::string>& lines, const CalendarParticipant& participant,
                       std::size_t indent) {
    const std::string pad(indent, ' ');
    const std::size_t before = lines.size();
    const auto field = [&](std::string_view key, const std::optional<std::string>& value) {
        if (value && !value->empty())
            lines.push_back(pad + std::string(key) + SummaryMarkdown::quoted(*value));
    };
    field("name: ", participant.name);
    field("email: ", participant.email);
    field("role: ", participant.role);
    field("status: ", participant.status);
    if (participant.rsvp) lines.push_back(pad + "rsvp: " + (*participant.rsvp ? "true" : "false"));
    // A bare "organizer:" or "-" would read as null in YAML; "{}" keeps it an empty mapping.
    if (lines.size() == before) lines.push_back(pad + "{}");
}

void appendNotes(std::vector<std::string>& lines, std::string_view notes) {
    lines.emplace_back("  notes: |");
    // CR LF is one break; every other line-break character ends a line by itself, so no line of
    // the notes can leave the block's indentation.
    std::string normalized;
    normalized.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Drops just the CR of a CR LF pair, so "a\r\nb" becomes two lines rather than three with
        // an empty one between.
        if (notes[i] == '\r' && i + 1 < notes.size() && notes[i + 1] == '\n') continue;
        normalized += notes[i];
    }
    // Four spaces put the text deeper than the "notes" key at two, which is what keeps it inside
    // the literal block. Quotes and backslashes stand unescaped there.
    forEachLine(normalized, [&](std::string_view line) { lines.push_back("    " + std::string(line)); });
}

void appendCalendar(std::vector<std::string>& lines, const CalendarEvent& event) {
    using M = SummaryMarkdown;
    lines.emplace_back("calendar:");
    lines.push_back("  uid: " + M::quoted(event.uid));
    lines.push_back("  original_uid: " + M::quoted(event.originalUID));
    lines.push_back("  calendar_name: " + M::quoted(event.calendarName));
    lines.push_back("  title: " + M::quoted(event.title));
    lines.push_back("  start_at: " + M::quoted(M::date(event.startAt)));
    lines.push_back("  end_at: " + M::quoted(M::date(event.endAt)));
    lines.push_back("  timezone: " + M::quoted(event.timeZone));
    lines.push_back("  participant_count: " + integer(event.participantCount));
    lines.push_back(std::string("  has_meeting_url: ") + (event.hasMeetingURL ? "true" : "false"));
    if (event.location && !event.location->empty())
        lines.push_back("  location: " + M::quoted(*event.location));
    if (event.notes && !event.notes->empty()) appendNotes(lines, *event.notes);
    if (!event.meetingURLs.empty()) {
        lines.emplace_back("  meeting_urls:");
        for (const auto& url : event.meetingURLs) lines.push_back("    - " + M::quoted(url));
    }
    if (event.organizer) {
        lines.emplace_back("  organizer:");
        appendParticipant(lines, *event.organizer, 4);
    }
    if (!event.attendees.empty()) {
        lines.emplace_back("  attendees:");
        for (const auto& attendee : event.attendees) {
            // The dash stands alone and the fields follow at six spaces, deeper than the dash, so
            // they form the mapping of that list item.
            lines.emplace_back("    -");
            appendParticipant(lines, attendee, 6);
        }
    }
    if (event.recurrenceRule && !event.recurrenceRule->empty())
        lines.push_back("  recurrence_rule: " + M::quoted(*event.recurrenceRule));
    if (event.recurrenceID) lines.push_back("  recurrence_id: " + M::quoted(M::date(*event.recurrenceID)));
}

void appendTrack(std::vector<std::string>& lines, std::string_view name,
                 const SummaryAudioTrackMetadata& track) {
    // A track's "status" and "speakers" sit at four spaces, which keeps them apart from the
    // top-level lines of the same name that preservedLines() and isFallback() look for.
    lines.push_back("  " + std::string(name) + ":");
    lines.push_back("    status: " + SummaryMarkdown::quoted(track.status));
    lines.push_back("    duration_sec: " + SummaryMarkdown::decimal(track.durationSeconds));
    lines.push_back("    size_bytes: " + integer(track.sizeBytes));
    lines.push_back("    segments: " + integer(track.segments));
    lines.push_back("    speakers: " + integer(track.speakers));
}

void appendProvider(std::vector<std::string>& lines, const SummaryProviderMetadata& provider) {
    using M = SummaryMarkdown;
    // Unset and empty texts are left out alike, whereas an optional number is written whenever it
    // is set, zero included.
    const auto text = [&](std::string_view key, const std::optional<std::string>& value) {
        if (value && !value->empty()) lines.push_back("  " + std::string(key) + M::quoted(*value));
    };
    const auto number = [&](std::string_view key, const std::optional<std::int64_t>& value) {
        if (value) lines.push_back("  " + std::string(key) + integer(*value));
    };
    lines.emplace_back("summary_provider:");
    lines.push_back("  type: " + M::quoted(toString(provider.type)));
    lines.push_back("  title: " + M::quoted(provider.title));
    text("model: ", provider.model);
    text("api_url: ", provider.apiURL);
    lines.push_back("  timeout_sec: " + integer(provider.timeoutSec));
    number("retry_count: ", provider.retryCount);
    text("command_preset: ", provider.commandPreset);
    text("command: ", provider.commandLine);
    number("context_length: ", provider.ollamaContextLength);
    number("chunk_threshold: ", provider.ollamaChunkThreshold);
    number("chunk_size: ", provider.ollamaChunkSize);
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string SummaryMarkdown::quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t offset = 0;
    while (auto decoded = Unicode::decodeAt(text, offset)) {
        const char32_t c = decoded->codePoint;
        const std::string_view bytes = text.substr(offset, decoded->next - offset);
        offset = decoded->next;
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += "\\x";
            appendHex(out, static_cast<unsigned>(c), 2);
        } else if (c == 0x2028 || c == 0x2029) {
            out += "\\u";
            appendHex(out, static_cast<unsigned>(c), 4);
        } else {
            out += bytes;  // malformed bytes too go through as they came
        }
    }
    out += '"';
    return out;
}

std::string SummaryMarkdown::decimal(double value) {
    // Scales, rounds and scales back: 119.996 gives about 11999.6, then 12000, then 120, printed
    // as "120", while 0.5 is not whole and prints as "0.50".
    const double rounded = std::round(value * 100.0) / 100.0;
    const bool whole = rounded == std::trunc(rounded);
    // Room for the longest fixed form of a double, which can run to about 300 digits before the
    // point, plus sign and decimals. to_chars() ignores the locale, so the separator stays a dot.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded,
                                      std::chars_format::fixed, whole ? 0 : 2);
    return std::string(buffer.data(), result.ptr);
}

std::string SummaryMarkdown::date(TimePoint time) {
    return formatISO8601UTCMilliseconds(time);
}

std::vector<std::string> SummaryMarkdown::metadataFrontmatter(const SummaryMetadata& metadata) {
    std::vector<std::string> lines;
    const auto& t = metadata.transcription;
    lines.emplace_back("transcription:");
    lines.push_back("  speakers_mode: " + quoted(t.speakersMode));
    lines.push_back("  speakers_count: " + integer(t.speakersCount));
    // Quoted because the value may be a number or "auto"; the quotes make YAML read a string in
    // both cases.
    lines.push_back("  system_speakers: " + quoted(t.systemSpeakers));
    lines.push_back("  microphone_speakers: " + integer(t.microphoneSpeakers));
    lines.push_back("  threshold: " + decimal(t.threshold));
    lines.emplace_back("audio:");
    appendTrack(lines, "system", metadata.audio.system);
    appendTrack(lines, "microphone", metadata.audio.microphone);
    if (metadata.calendar) appendCalendar(lines, *metadata.calendar);
    if (!metadata.warnings.empty()) {
        lines.emplace_back("warnings:");
        for (const auto& warning : metadata.warnings) lines.push_back("  - " + quoted(warning));
    }
    return lines;
}

std::vector<std::string> SummaryMarkdown::preservedLines(std::string_view frontmatter) {
    std::vector<std::string> kept;
    bool skipping = false;
    forEachLine(frontmatter, [&](std::string_view line) {
        const auto first = line.find_first_not_of(" \t");
        const std::string_view trimmed = first == std::string_view::npos
                                             ? std::string_view()
                                             : line.substr(first, line.find_last_not_of(" \t") - first + 1);
        const bool indented = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        // Nested and blank lines under a dropped key go with it. An unindented line with text ends
        // the block and is judged on its own.
        if (skipping && (trimmed.empty() || indented)) return;
        if (!indented) {
            for (const auto key : kWriterKeys) {
                if (line.starts_with(key)) {
                    // A key with nothing after its colon opens a nested block; one with a plain
                    // value beside it does not. Given "warnings:", an indented "- x" and "audio:",
                    // the first two lines go and the third stays.
                    skipping = trimmed.ends_with(':');
                    return;
                }
            }
        }
        kept.emplace_back(line);
        skipping = false;
    });
    return kept;
}

std::vector<std::string> SummaryMarkdown::frontmatter(const Document& document) {
    std::vector<std::string> lines;
    lines.push_back("date: " + date(document.date));
    lines.push_back("duration: " + integer(document.durationMinutes));
    lines.push_back("speakers: " + integer(document.speakers));
    lines.push_back("model: " + quoted(document.model));
    if (document.provider) appendProvider(lines, *document.provider);
    // Fixed codes from the caller ("partial_success", "summary_api_failed"), written bare so
    // that readers can look for "status: partial_success".
    if (document.status && !document.status->empty()) lines.push_back("status: " + *document.status);
    if (document.summaryError && !document.summaryError->empty())
        lines.push_back("summary_error: " + *document.summaryError);
    // Fresh metadata wins: an earlier frontmatter is consulted just when there is none, so its
    // audio or calendar blocks cannot appear beside new ones.
    if (document.metadata) {
        auto block = metadataFrontmatter(*document.metadata);
        lines.insert(lines.end(), block.begin(), block.end());
    } else if (document.preservedFrontmatter) {
        auto kept = preservedLines(*document.preservedFrontmatter);
        lines.insert(lines.end(), kept.begin(), kept.end());
    }
    return lines;
}

bool SummaryMarkdown::isFallback(std::string_view document) {
    constexpr std::string_view open = "---\n";
    if (!document.starts_with(open)) return false;
    std::size_t at = open.size();
    while (at < document.size()) {
        // On a last line without a line feed find() gives npos, which min() turns into the
        // document's end; end + 1 then lies past it and stops the loop.
        const std::size_t end = std::min(document.find('\n', at), document.size());
        std::string_view line = document.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The block ends here, so the same words in the summary body do not count.
        if (line == "---") return false;
        if (line == "status: partial_success") return true;
        at = end + 1;
    }
    return false;
}

std::string SummaryMarkdown::render(const Document& document) {
    std::string out = "---\n";
    out += joinLines(frontmatter(document));
    out += "\n---\n";
    if (document.metadata && !document.metadata->warnings.empty()) {
        out += kWarningTitle;
        out += '\n';
        out += kWarningText;
        out += '\n';
        // The quote prefix goes in once per warning, so a warning has to be a single line to keep
        // this form.
        for (const auto& warning : document.metadata->warnings) {
            out += "> - ";
            out += warning;
            out += '\n';
        }
    }
    out += '\n';
    out += document.summary;
    out += '\n';
    if (document.includeFooter) {
        // The blank lines matter: "---" directly under a line of text would make that text a
        // Markdown heading instead of drawing a rule.
        out += "\n\n---\n";
        out += footerLine;
        out += '\n';
    } else {
        out += '\n';
    }
    return out;
}

}  // namespace corvane
