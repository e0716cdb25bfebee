#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/lifecycle/AppState.hpp"

namespace corvane {

// The state the application shows, decided in one place from what different threads learn: what
// the recording reports (a start under way, a recording, its error), what the pipeline reports
// (a meeting processed, its end or its error), why the last start failed, and whether a device
// that recording needs (the microphone, the system audio) is missing. The recording and the
// pipeline are followed apart, so a start refused while a meeting is processed leaves the
// processing shown, and a start shows as a recording only once its recorder runs. Every change is
// decided and numbered under one lock, so the shell, which stores the newest number, ends on the
// decision made last, and no thread decides on a state another thread is about to replace.
class ShownAppState {
  public:
    struct Decision {
        AppState state = AppState::idle;
        // Later decisions have higher numbers; the shell keeps the highest it was given.
        std::uint64_t sequence = 0;
    };
    // The shown state with what the last start left, read together.
    struct Snapshot {
        AppState state = AppState::idle;
        // Why the last start failed, while that failure stands.
        std::optional<std::string> startFailure;
        // A start is under way and its recorder has not started yet.
        bool startingRecording = false;
        // What the last look at the required devices found missing.
        bool requiredDeviceMissing = false;
        bool microphoneMissing = false;
    };

    // What the recording reports. `recorderStarted` tells a recording whose recorder runs from
    // the report a start makes before its recorder starts. Any report ends a start failure.
    Decision reportRecording(AppState state, bool recorderStarted);
    // What the pipeline reports (processing, idle, the error of a job). Its end (idle or error)
    // replaces an earlier error of the recording, as the newer news; a recording whose recorder
    // no longer runs (`recorderRunning` false: it was stopped and handed over) ends with it.
    // One job's end is not the end of processing while `otherJobsUnfinished` (asked under the
    // lock, so that the job that ends last is decided last) finds another still processed: the
    // processing stays shown, and an error met meanwhile is shown once the last one ends.
    Decision reportProcessing(AppState state, bool recorderRunning,
                              const std::function<bool()>& otherJobsUnfinished = {});
    // The end of jobs that were counted as processed before they ran (start-up recovery's), which
    // may end without a run that reports it: processing still shown ends as a job's end would
    // (see reportProcessing), while an end a job reported already stays as it was decided.
    Decision endCountedProcessing(bool recorderRunning, const std::function<bool()>& otherJobsUnfinished);
    // A start failed: the error, with its reason, until a report of either side ends it or the
    // required devices come back; a meeting processed meanwhile stays shown as processing.
    Decision failStart(std::string reason);
    // A look at the required devices: a missing one turns idle into needsPermissions; all back
    // turns needsPermissions, and the error of a failed start, to idle. Recording, processing
    // and other errors stay as they are. `microphoneMissing` says which one went, when it is
    // the microphone.
    Decision followRequiredPermissions(bool missing, bool microphoneMissing);
    // The state as it stands, numbered afresh: for a change the shell shows beside it (the
    // microphone paused, the auto-stop turned off).
    Decision current();

    Snapshot snapshot() const;

  private:
    enum class Recording { none, starting, recording, error };

    // All under the lock.
    AppState shown() const;
    Decision decide();
    Decision endOrKeepProcessing(AppState state, bool recorderRunning,
                                 const std::function<bool()>& otherJobsUnfinished);

    mutable std::mutex mutex_;
    Recording recording_ = Recording::none;
    AppState processing_ = AppState::idle;  // idle, processing or error
    // A job failed while others were still processed.
    bool processingFailed_ = false;
    std::optional<std::string> startFailure_;
    bool permissionsMissing_ = false;
    bool microphoneMissing_ = false;
    std::uint64_t sequence_ = 0;
};

}  // namespace corvane
