#pragma once
// Synthetic speech for tests that need words a recogniser can hear: flite's rms voice, which
// pocketsphinx recognises almost word for word.
#include <filesystem>
#include <string>

namespace corvane::test {

// Writes `text` spoken into `wav` in the recorders' format (48 kHz stereo float). Throws
// std::runtime_error when flite or sox fails.
void speakAsRecorded(const std::string& text, const std::filesystem::path& wav);

}  // namespace corvane::test
