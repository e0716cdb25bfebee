#pragma once
// Writes the "<name>_combined.txt" the transcription pipeline reads: one block per
// utterance, a header "[mm:ss.mmm - mm:ss.mmm] Speaker 1:" and the text on the next line.
// Minutes grow past two digits for long meetings; no speech gives an empty file.
#include <filesystem>
#include <string>
#include <vector>

#include "Recognizer.hpp"

namespace corvane::stt {

// This tool cannot tell voices apart, so every block has the one speaker.
inline constexpr const char* kSpeakerLabel = "Speaker 1";

std::string formatBlockTime(double seconds);
std::string renderCombinedText(const std::vector<Utterance>& utterances);
// Replaces the file whole (a temporary file renamed into place). Throws std::runtime_error.
void writeCombinedText(const std::filesystem::path& path, const std::string& text);

}  // namespace corvane::stt
