#include "recording/CaptureGaps.hpp"

#include <utility>

#include "core/logging/LoggingService.hpp"
#include "recording/RecordingFormatters.hpp"

namespace corvane {

namespace {

constexpr std::string_view kComponent = "Recording";
constexpr std::string_view kWarningPrefix = "recording_gap: ";
// A blink is not worth a warning; a gap the listener would notice is.
constexpr double kNotableGapSeconds = 1.0;

std::size_t slot(CaptureTrack track) {
    return track == CaptureTrack::system ? 0 : 1;
}

double seconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

}  // namespace

CaptureGaps::CaptureGaps(std::shared_ptr<LoggingService> log) : log_(std::move(log)) {}

void CaptureGaps::reset(TimePoint origin) {
    std::lock_guard lock(mutex_);
    origin_ = origin;
    open_ = {};
    warnings_.clear();
}

void CaptureGaps::open(CaptureTrack track, TimePoint at, const std::string& during) {
    std::lock_guard lock(mutex_);
    auto& gap = open_[slot(track)];
    if (!gap) gap = Open{at, during};
}

std::optional<CaptureGaps::TimePoint> CaptureGaps::openSince(CaptureTrack track) const {
    std::lock_guard lock(mutex_);
    const auto& gap = open_[slot(track)];
    return gap ? std::optional(gap->since) : std::nullopt;
}

void CaptureGaps::close(std::initializer_list<CaptureTrack> tracks, TimePoint at) {
    std::lock_guard lock(mutex_);
    closeLocked(tracks, at, false);
}

void CaptureGaps::closeAtEnd(TimePoint at) {
    std::lock_guard lock(mutex_);
    closeLocked({CaptureTrack::system, CaptureTrack::microphone}, at, true);
}

void CaptureGaps::closeLocked(const std::vector<CaptureTrack>& tracks, TimePoint at, bool atEnd) {
    std::vector<CaptureTrack> closing;
    for (const CaptureTrack track : tracks) {
        if (open_[slot(track)]) closing.push_back(track);
    }
    const auto& system = open_[slot(CaptureTrack::system)];
    const auto& microphone = open_[slot(CaptureTrack::microphone)];
    if (closing.size() == 2 && system->since == microphone->since) {
        warn(std::nullopt, *system, at, atEnd);
    } else {
        for (const CaptureTrack track : closing) {
            warn(track, *open_[slot(track)], at, atEnd);
        }
    }
    for (const CaptureTrack track : closing) open_[slot(track)].reset();
}

void CaptureGaps::warn(std::optional<CaptureTrack> track, const Open& gap, TimePoint at, bool atEnd) {
    const double length = seconds(at - gap.since);
    if (length <= kNotableGapSeconds) return;
    const bool both = !track;
    const char* what = both                            ? "no audio for "
                       : track == CaptureTrack::system ? "no system audio for "
                                                       : "no microphone audio for ";
    const std::string warning =
        std::string(kWarningPrefix) + what + formatSeconds(length) + " from " +
        formatSeconds(seconds(gap.since - origin_)) + " into the recording" +
        (atEnd ? " to the end of the recording, " : " ") + gap.during +
        (both ? "; both tracks hold silence there." : "; the track holds silence there.");
    log_->log("Recording gap: " + warning, LoggingService::LogLevel::warn, kComponent);
    warnings_.push_back(warning);
}

std::vector<std::string> CaptureGaps::warnings() const {
    std::lock_guard lock(mutex_);
    return warnings_;
}

}  // namespace corvane
