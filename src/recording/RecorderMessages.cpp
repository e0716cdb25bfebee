/*
 * Recognises a finished recorder message by the format it was built from, so that it can be shown
 * translated with its variable parts unchanged. The formats stand in one ordered list, the error
 * table's texts first. A message is tried against them in turn; the first that fits yields the
 * fillings, which are then put into the localized format. A message that fits none is returned as
 * it came.
 */
#include "recording/RecorderMessages.hpp"

#include <array>
#include <optional>
#include <vector>

#include "core/localization/Localized.hpp"
#include "recording/EmbeddedRecorderError.hpp"

namespace corvane {
namespace {

using Code = EmbeddedRecorderError::Code;

constexpr std::string_view kPlaceholder = "%@";

// Each is the text a throw in the recorder builds; the formats with more pieces come before the
// shorter ones they begin like, so that a message is read by its longest match.
constexpr const char* kOwnFormats[] = {
    "No audio input source is available for the microphone.",
    "A recording session is already active.",
    "There is no active recording session.",
    "Auto-stop can only be disabled for calendar recordings.",
    "Recorder output files are missing or empty.",
    "Recorder output is missing or empty at %@.",
    "Microphone recording is much shorter than system audio (mic %@s, system %@s). Check microphone "
    "capture before processing.",
    "Recorder output stalled for %@ seconds. %@",
    "Recorder output stalled for %@ seconds.",
    "The audio server was away for %@ seconds and did not come back (%@). The audio recorded before it "
    "went away is kept in %@ (%@, %@).",
    "Recording stopped because its audio could not be written: %@",
    "Failed to save job %@ as %@ in the jobs file; trying again every %@ seconds.",
    "Unable to create the audio server main loop.",
    "Unable to create an audio server context.",
    "Audio server unavailable: %@",
    "Audio server request failed (%@): %@",
    "Audio server connection lost (%@): %@",
    "Audio server did not answer in time (%@).",
    "Audio server refused to load %@: %@",
    "Invalid capture format for %@.",
    "Unable to create the %@ stream: %@",
    "Unable to record from %@: %@",
    "Unable to create audio file at %@: %@",
    "Unable to repair the header of %@: %@",
    "Unable to pad %@ audio with silence: %@",
};

// Kept by hand beside the enumeration: a new code has to be added here too, or its text is not
// recognised and stays untranslated.
constexpr Code kCodes[] = {Code::microphoneAccessDenied,
                           Code::microphoneFormatConversionFailed,
                           Code::microphoneRestartUnsupported,
                           Code::microphoneSilencePaddingFailed,
                           Code::noDisplayFound,
                           Code::systemAudioRestartUnsupported};

// Built on first use and not changed afterwards, so the span `recorderMessageFormats()` gives out
// stays valid.
const std::vector<const char*>& allFormats() {
    static const std::vector<const char*> formats = [] {
        std::vector<const char*> all;
        // The embedded recorders' table gives its own texts, whose views are literals.
        for (const Code code : kCodes) all.push_back(EmbeddedRecorderError::description(code).data());
        all.insert(all.end(), std::begin(kOwnFormats), std::end(kOwnFormats));
        return all;
    }();
    return formats;
}

// The fillings of `message` when it was made from `format`; none when it was not.
std::optional<std::vector<std::string>> fillings(std::string_view format, std::string_view message) {
    // The fixed text around the placeholders, one piece more than there are placeholders. "Audio
    // server request failed (%@): %@" gives "Audio server request failed (", "): " and an empty
    // last piece.
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t at = format.find(kPlaceholder, from);
        pieces.push_back(
            format.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + kPlaceholder.size();
    }
    // Without a placeholder the whole text must be equal. The empty list then returned means a
    // match with nothing to fill in, unlike `nullopt`.
    if (pieces.size() == 1) {
        if (format != message) return std::nullopt;
        return std::vector<std::string>{};
    }
    const std::string_view last = pieces.back();
    // The size check keeps the first and last piece from sharing characters: for "ab%@b" the
    // message "ab" passes both other tests, but its 2 characters are fewer than the 3 needed.
    if (!message.starts_with(pieces.front()) || !message.ends_with(last) ||
        message.size() < pieces.front().size() + last.size())
        return std::nullopt;
    std::vector<std::string> found;
    std::size_t at = pieces.front().size();
    const std::size_t end = message.size() - last.size();
    // Each inner piece is taken where it first occurs, which ends the filling before it. In "Audio
    // server request failed (load): Timeout" the piece "): " yields "load", and "Timeout" is left
    // for the last filling. A piece that would run into the closing text is no match.
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t next = message.find(pieces[i], at);
        if (next == std::string_view::npos || next + pieces[i].size() > end) return std::nullopt;
        found.emplace_back(message.substr(at, next - at));
        at = next + pieces[i].size();
    }
    found.emplace_back(message.substr(at, end - at));
    return found;
}

}  // namespace

std::span<const char* const> recorderMessageFormats() {
    return allFormats();
}

std::string localizedRecorderMessage(std::string_view message) {
    // List order decides between formats that both fit. "Recorder output stalled for 30 seconds."
    // lacks the space after the full stop that the longer format wants, so it falls through to the
    // shorter one.
    for (const char* format : allFormats()) {
        const auto found = fillings(format, message);
        if (!found) continue;
        std::string text = localized(format);
        std::size_t from = 0;
        for (const auto& filling : *found) {
            // Fillings go in from left to right, so a translation has to keep the placeholders in
            // the order of the original; one with fewer of them loses the remaining fillings.
            const std::size_t at = text.find(kPlaceholder, from);
            if (at == std::string::npos) break;
            text.replace(at, kPlaceholder.size(), filling);
            // Continuing behind the inserted text keeps a "%@" inside a filling, such as a file
            // name, from being taken for the next placeholder.
            from = at + filling.size();
        }
        return text;
    }
    return std::string(message);
}

}  // namespace corvane
