#pragma once
// Audio that arrives late, in bursts, or not at all, on whichever server the test runs against:
// every read of the recorder's streams asks here first. A stall holds the client's loop thread,
// so what the server sends meanwhile comes in one go, a fragment per read, as on a busy machine;
// dropped frames never reach the stream, as audio the server lost.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "recording/audio/PulseRecordStream.hpp"

namespace corvane::test {

class AudioReadFaults {
  public:
    static constexpr std::string_view kMicrophone = "Corvane microphone";
    static constexpr std::string_view kSystem = "Corvane system audio";

    AudioReadFaults() {
        PulseRecordStream::setReadFaults([this](std::string_view stream) { return next(stream); });
    }
    ~AudioReadFaults() { PulseRecordStream::setReadFaults({}); }
    AudioReadFaults(const AudioReadFaults&) = delete;
    AudioReadFaults& operator=(const AudioReadFaults&) = delete;

    // The next read of `stream` waits `stall` first.
    void stallNextRead(std::string_view stream, std::chrono::milliseconds stall) {
        of(stream).stallMs.store(stall.count());
    }
    // The next `frames` frames of `stream` are lost.
    void drop(std::string_view stream, std::int64_t frames) { of(stream).drop.store(frames); }
    // Reads of `stream` since it was made or since the last call.
    int readsOf(std::string_view stream) { return of(stream).reads.exchange(0); }

  private:
    struct Plan {
        std::atomic<std::int64_t> stallMs{0};
        std::atomic<std::int64_t> drop{0};
        std::atomic<int> reads{0};
    };
    Plan& of(std::string_view stream) { return stream == kMicrophone ? microphone_ : system_; }
    PulseRecordStream::ReadFault next(std::string_view stream) {
        Plan& plan = of(stream);
        plan.reads += 1;
        return {std::chrono::milliseconds(plan.stallMs.exchange(0)), plan.drop.exchange(0)};
    }

    Plan microphone_;
    Plan system_;
};

}  // namespace corvane::test
