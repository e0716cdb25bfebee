/*
 * Renders utterances as timed text blocks and puts them on disk through a temporary file, so a
 * reader never finds half a file under the final name.
 */
#include "CombinedTextWriter.hpp"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace corvane::stt {

std::string formatBlockTime(double seconds) {
    // Rounded to whole milliseconds before the split, so 59.9996 s carries over to 01:00.000
    // instead of showing 60 seconds.
    const auto ms = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000.0));
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 60'000,
                  (ms / 1000) % 60, ms % 1000);
    return buffer;
}

std::string renderCombinedText(const std::vector<Utterance>& utterances) {
    std::string text;
    for (const auto& u : utterances) {
        text += '[' + formatBlockTime(u.startSeconds) + " - " + formatBlockTime(u.endSeconds) + "] " +
                kSpeakerLabel + ":\n" + u.text + '\n';
    }
    return text;
}

void writeCombinedText(const std::filesystem::path& path, const std::string& text) {
    // Beside the target, since a rename cannot cross file systems.
    const std::filesystem::path temporary = path.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Brings a full disk to light here, before the old file is replaced.
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary);
        throw std::runtime_error("cannot write " + path.string() + ": " + ec.message());
    }
}

}  // namespace corvane::stt
