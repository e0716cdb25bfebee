#include "transcription/TranscriptSegment.hpp"

#include <cmath>
#include <utility>

#include "core/common/EnumText.hpp"
#include "core/common/JsonRead.hpp"

namespace corvane {
namespace {

constexpr enum_text::Table<SourceTrack, 2> kTrackNames{
    {{SourceTrack::system, "system"}, {SourceTrack::mic, "mic"}}};

// Unlike settings records, a segment has no defaults: a missing or null key fails the read.
template <typename T>
T requiredField(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) throw JsonDecodeError(std::string("missing key: ") + key);
    T value{};
    readField(object, key, value);
    return value;
}

}  // namespace

std::string_view toString(SourceTrack track) {
    return enum_text::toText(kTrackNames, track);
}

std::optional<SourceTrack> sourceTrackFromString(std::string_view text) {
    return enum_text::fromText(kTrackNames, text);
}

std::int64_t millisecondsFromSeconds(double seconds) {
    const double product = seconds * 1000.0;
    // 2^63 as a double; anything at or beyond it has no int64 value.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(product) || product >= kLimit || product < -kLimit) {
        throw TranscriptEncodingError("Transcript time cannot be stored in milliseconds: " +
                                      std::to_string(seconds));
    }
    const double rounded = std::round(product);
    if (rounded >= kLimit) {
        throw TranscriptEncodingError("Transcript time cannot be stored in milliseconds: " +
                                      std::to_string(seconds));
    }
    return static_cast<std::int64_t>(rounded);
}

void to_json(nlohmann::json& j, const TranscriptSegment& segment) {
    // Built aside and moved in whole: a JSON value made from a segment (`json j = segment`) is
    // never destroyed when this throws, so whatever it held by then would be lost.
    nlohmann::json object = nlohmann::json::object();
    object["sourceTrack"] = toString(segment.sourceTrack);
    object["speaker"] = segment.speaker;
    object["startMs"] = millisecondsFromSeconds(segment.startTime);
    object["endMs"] = millisecondsFromSeconds(segment.endTime);
    object["text"] = segment.text;
    j = std::move(object);
}

void from_json(const nlohmann::json& j, TranscriptSegment& segment) {
    requireObject(j);
    const auto track = requiredField<std::string>(j, "sourceTrack");
    const auto parsedTrack = sourceTrackFromString(track);
    if (!parsedTrack) throw JsonDecodeError("sourceTrack: unknown track \"" + track + "\"");
    segment.sourceTrack = *parsedTrack;
    segment.speaker = requiredField<std::string>(j, "speaker");
    segment.startTime = static_cast<double>(requiredField<std::int64_t>(j, "startMs")) / 1000.0;
    segment.endTime = static_cast<double>(requiredField<std::int64_t>(j, "endMs")) / 1000.0;
    segment.text = requiredField<std::string>(j, "text");
}

}  // namespace corvane
