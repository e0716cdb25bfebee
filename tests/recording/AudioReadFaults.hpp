#pragma once
// Audio that arrives late, in bursts, or not at all, on whichever server the test runs against:
// every read of the recorder's streams asks here first. A stall holds the client's loop thread,
// so what the server sends meanwhile comes in one go, a fragment per read, as on a busy machine;
// dropped frames never reach the stream, as audio the server lost; zeroed ones arrive as zeros,
// as PipeWire hands over a new link's first moments; reads left unread wait for the next; a read
// can hold more than was sent, as a PulseAudio monitor's first read for a new stream. A stream can also
// be turned down as it is made, after a wait, as a server that is busy rebuilding a source's links does.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "recording/audio/PulseRecordStream.hpp"

namespace corvane::test {

class AudioReadFaults {
  public:
    static constexpr std::string_view kMicrophone = "Corvane microphone";
    static constexpr std::string_view kSystem = "Corvane system audio";

    AudioReadFaults() {
        PulseRecordStream::setReadFaults([this](std::string_view stream) { return next(stream); });
        PulseRecordStream::setStreamRefusals([this](std::string_view stream) { return refuse(stream); });
    }
    ~AudioReadFaults() {
        PulseRecordStream::setStreamRefusals({});
        PulseRecordStream::setReadFaults({});
    }
    AudioReadFaults(const AudioReadFaults&) = delete;
    AudioReadFaults& operator=(const AudioReadFaults&) = delete;

    // The next read of `stream` waits `stall` first; called again before that read, the read
    // after it waits too.
    void stallNextRead(std::string_view stream, std::chrono::milliseconds stall) {
        Plan& plan = of(stream);
        std::lock_guard lock(plan.stallsMutex);
        plan.stalls.push_back(stall);
    }
    // The next `frames` frames of `stream` are lost.
    void drop(std::string_view stream, std::int64_t frames) { of(stream).drop.store(frames); }
    // Whether the reads of `stream` are left unread from now on, as by a server that sends nothing.
    void leaveUnread(std::string_view stream, bool unread) { of(stream).unread.store(unread); }
    // The next reads of `stream` arrive as zeros, until `frames` frames have.
    void zero(std::string_view stream, std::int64_t frames) { of(stream).zero.store(frames); }
    // The next read of `stream` holds `frames` frames more than the server sent.
    void leadNextRead(std::string_view stream, std::int64_t frames) { of(stream).lead.store(frames); }
    // The next stream of that name to be made is turned down after `wait`.
    void refuseNextStream(std::string_view stream, std::chrono::milliseconds wait) {
        of(stream).refuseAfterMs.store(wait.count());
    }
    // Reads of `stream` since it was made or since the last call.
    int readsOf(std::string_view stream) { return of(stream).reads.exchange(0); }

  private:
    struct Plan {
        std::mutex stallsMutex;
        std::deque<std::chrono::milliseconds> stalls;
        std::atomic<std::int64_t> drop{0};
        std::atomic<std::int64_t> zero{0};
        std::atomic<std::int64_t> lead{0};
        std::atomic<bool> unread{false};
        std::atomic<int> reads{0};
        std::atomic<std::int64_t> refuseAfterMs{-1};
    };
    Plan& of(std::string_view stream) { return stream == kMicrophone ? microphone_ : system_; }
    PulseRecordStream::ReadFault next(std::string_view stream) {
        Plan& plan = of(stream);
        plan.reads += 1;
        if (plan.unread.load()) return {.leftUnread = true};
        std::chrono::milliseconds stall{0};
        {
            std::lock_guard lock(plan.stallsMutex);
            if (!plan.stalls.empty()) {
                stall = plan.stalls.front();
                plan.stalls.pop_front();
            }
        }
        return {stall, plan.drop.exchange(0), plan.zero.exchange(0), false, plan.lead.exchange(0)};
    }

    bool refuse(std::string_view stream) {
        const std::int64_t wait = of(stream).refuseAfterMs.exchange(-1);
        if (wait < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        return true;
    }

    Plan microphone_;
    Plan system_;
};

}  // namespace corvane::test
