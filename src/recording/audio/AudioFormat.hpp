#pragma once

namespace corvane {

// Interleaved 32-bit float samples at a rate and channel count: the only sample layout the
// capture streams deliver and the track files hold.
struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

}  // namespace corvane
