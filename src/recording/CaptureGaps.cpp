/*
 * Keeps at most one open gap and a running sum of lost audio for each track, and turns them into
 * warnings that are logged and stored. Calls that open or close gaps change the state under the
 * mutex, compare the set of open gaps with the one last told, and call the handler only after the
 * lock is released. The methods ending in Locked and the warn functions expect the mutex to be
 * held. Times in the warnings count from the origin given to reset, so that call comes first;
 * closeAtEnd tells what is still open and sums up the lost audio.
 */
#include "recording/CaptureGaps.hpp"

#include <algorithm>
#include <utility>

#include "core/logging/LoggingService.hpp"
#include "recording/RecordingFormatters.hpp"

namespace corvane {

namespace {

constexpr std::string_view kComponent = "Recording";
constexpr std::string_view kWarningPrefix = "recording_gap: ";
// A blink is not worth a warning; a gap the listener would notice is.
constexpr double kNotableGapSeconds = 0.1;
constexpr const char* kRestarted = "while the capture was restarted";

// Index of the track in both arrays, and so also its bit in the set of open gaps.
std::size_t slot(CaptureTrack track) {
    return track == CaptureTrack::system ? 0 : 1;
}

double seconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

std::chrono::steady_clock::duration span(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

const char* audioOf(CaptureTrack track) {
    return track == CaptureTrack::system ? "system audio" : "microphone audio";
}

}  // namespace

CaptureGaps::CaptureGaps(std::shared_ptr<LoggingService> log) : log_(std::move(log)) {}

void CaptureGaps::reset(TimePoint origin) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        origin_ = origin;
        open_ = {};
        lost_ = {};
        warnings_.clear();
        // The set last told is not cleared above, so dropping an open gap counts as a change and
        // the handler hears of it. The dropped gap itself gets no warning.
        changed = openGapsChangedLocked();
    }
    tellOpenGapsChanged(changed);
}

void CaptureGaps::open(CaptureTrack track, TimePoint at, const std::string& during) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        auto& gap = open_[slot(track)];
        if (!gap) gap = Open{at, during};
        changed = openGapsChangedLocked();
    }
    tellOpenGapsChanged(changed);
}

std::optional<CaptureGaps::TimePoint> CaptureGaps::openSince(CaptureTrack track) const {
    std::lock_guard lock(mutex_);
    const auto& gap = open_[slot(track)];
    return gap ? std::optional(gap->since) : std::nullopt;
}

std::vector<TrackWithoutAudio> CaptureGaps::openGaps() const {
    std::lock_guard lock(mutex_);
    std::vector<TrackWithoutAudio> gaps;
    for (const CaptureTrack track : {CaptureTrack::system, CaptureTrack::microphone}) {
        // The reason is copied, so the caller can use the list without the lock. deviceStays keeps
        // its default, as a gap does not record it.
        if (const auto& gap = open_[slot(track)]) gaps.push_back({track, gap->since, gap->during});
    }
    return gaps;
}

void CaptureGaps::setOpenGapsHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    openGapsChanged_ = std::move(handler);
}

void CaptureGaps::close(std::initializer_list<CaptureTrack> tracks, TimePoint at) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        closeLocked(tracks, at, false);
        changed = openGapsChangedLocked();
    }
    tellOpenGapsChanged(changed);
}

void CaptureGaps::restarted(CaptureTrack track, TimePoint from, double length,
                            std::optional<TimePoint> silentSince, bool placedAudio) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        restartedLocked(track, from, length, silentSince, placedAudio);
        changed = openGapsChangedLocked();
    }
    tellOpenGapsChanged(changed);
}

void CaptureGaps::restartedLocked(CaptureTrack track, TimePoint from, double length,
                                  std::optional<TimePoint> silentSince, bool placedAudio) {
    // Written as a negation so that NaN becomes 0 as well as a negative length.
    if (!(length > 0)) length = 0;
    const TimePoint until = from + span(length);
    // silentSince can only move the start back; one later than the restart is ignored.
    const TimePoint silent = std::min(from, silentSince.value_or(from));
    auto& gap = open_[slot(track)];
    // A restart whose stream ended before its first audio, and whose track lost its device
    // meanwhile: its silence up to the loss is its own, and the gap of the loss stays open.
    if (gap && from < gap->since) {
        // With a restart from 10 s that put in 5 s of silence and a gap open since 12 s, this
        // tells 10 s to 12 s. The rest belongs to the open gap, so no stretch is told twice.
        warn(track, Open{silent, kRestarted}, std::min(until, gap->since), false);
        return;
    }
    if (gap) {
        if (!placedAudio) return;
        // One warning covers both: a gap open since 12 s, with silence since 11 s and a restart
        // from 13 s that took 2 s, is told as 11 s to 15 s.
        gap->since = std::min(gap->since, silent);
        closeLocked({track}, until, false);
        return;
    }
    // This silence is already over, so it is told at once without opening a gap, and the handler
    // is not called for it.
    warn(track, Open{silent, kRestarted}, until, false);
}

void CaptureGaps::lost(CaptureTrack track, TimePoint from, double length) {
    if (!(length > 0)) return;
    std::lock_guard lock(mutex_);
    Lost& lost = lost_[slot(track)];
    if (lost.holes == 0) lost.first = from;
    // The start of the latest hole, not its end; the warning names it as the last place.
    lost.last = from;
    lost.holes += 1;
    // Only the sum is held against the limit: four holes of 0.03 s make 0.12 s and are told,
    // though none would be alone.
    lost.seconds += length;
}

void CaptureGaps::closeAtEnd(TimePoint at) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        closeLocked({CaptureTrack::system, CaptureTrack::microphone}, at, true);
        for (const CaptureTrack track : {CaptureTrack::system, CaptureTrack::microphone}) {
            warnLost(track, lost_[slot(track)]);
            // Cleared once told, so a second call does not repeat the warning.
            lost_[slot(track)] = {};
        }
        changed = openGapsChangedLocked();
    }
    tellOpenGapsChanged(changed);
}

// Builds a set with bit 1 for the system track and bit 2 for the microphone, stores it and returns
// whether it differs from the previous one. A gap that stays open while its start moves is no
// change.
bool CaptureGaps::openGapsChangedLocked() {
    unsigned open = 0;
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (open_[i]) open |= 1U << i;
    }
    return std::exchange(toldOpen_, open) != open;
}

void CaptureGaps::tellOpenGapsChanged(bool changed) const {
    if (!changed) return;
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it: the mutex is not recursive, so a handler
        // that asks for openGaps() would otherwise deadlock.
        handler = openGapsChanged_;
    }
    if (handler) handler();
}

void CaptureGaps::closeLocked(const std::vector<CaptureTrack>& tracks, TimePoint at, bool atEnd) {
    std::vector<CaptureTrack> closing;
    for (const CaptureTrack track : tracks) {
        if (open_[slot(track)]) closing.push_back(track);
    }
    const auto& system = open_[slot(CaptureTrack::system)];
    const auto& microphone = open_[slot(CaptureTrack::microphone)];
    // The starts must be exactly equal, so callers that want one warning for both tracks have to
    // open them with the same time point. The reason is then taken from the system track.
    if (closing.size() == 2 && system->since == microphone->since) {
        warn(std::nullopt, *system, at, atEnd);
    } else {
        for (const CaptureTrack track : closing) {
            warn(track, *open_[slot(track)], at, atEnd);
        }
    }
    // Reset only after the warnings, which still read the gaps through references into the array.
    for (const CaptureTrack track : closing) open_[slot(track)].reset();
}

void CaptureGaps::warn(std::optional<CaptureTrack> track, const Open& gap, TimePoint at, bool atEnd) {
    const double length = seconds(at - gap.since);
    // Also drops a negative length, when the end given lies before the gap's start. closeLocked
    // ends the gap all the same.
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
    tell(warning);
}

void CaptureGaps::warnLost(CaptureTrack track, const Lost& lost) {
    if (lost.holes == 0 || lost.seconds <= kNotableGapSeconds) return;
    const std::string where = lost.holes == 1 ? "at " + formatSeconds(seconds(lost.first - origin_))
                                              : "in " + std::to_string(lost.holes) + " places from " +
                                                    formatSeconds(seconds(lost.first - origin_)) + " to " +
                                                    formatSeconds(seconds(lost.last - origin_));
    tell(std::string(kWarningPrefix) + formatSeconds(lost.seconds) + " of " + audioOf(track) +
         " lost by the audio server " + where + " into the recording; the track holds silence there.");
}

void CaptureGaps::tell(std::string warning) {
    // Logged before the string is moved into the list. The mutex is held here, so the logging
    // service must not call back into this object.
    log_->log("Recording gap: " + warning, LoggingService::LogLevel::warn, kComponent);
    warnings_.push_back(std::move(warning));
}

std::vector<std::string> CaptureGaps::warnings() const {
    std::lock_guard lock(mutex_);
    return warnings_;
}

}  // namespace corvane
