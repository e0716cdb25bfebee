#include "recording/audio/WavFileWriter.hpp"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

namespace corvane {

WavFileWriter::WavFileWriter(const std::filesystem::path& path, AudioFormat format) : format_(format) {
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    errno = 0;
    file_ = SndFile::open(path, SFM_WRITE, info);
    if (!file_) {
        throw WavFileError("Unable to create audio file at " + path.string() + ": " + sf_strerror(nullptr));
    }
    sf_command(file_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

WavFileWriter::~WavFileWriter() = default;

std::optional<std::string> WavFileWriter::write(const float* samples, std::int64_t frames) {
    if (frames <= 0) return std::nullopt;
    errno = 0;
    const sf_count_t written = sf_writef_float(file_.get(), samples, frames);
    const int savedErrno = errno;
    if (written != frames) {
        std::string reason = sf_strerror(file_.get());
        if (savedErrno != 0) reason = std::strerror(savedErrno);
        return reason;
    }
    framesSinceHeaderUpdate_ += written;
    if (framesSinceHeaderUpdate_ >= format_.sampleRate) {
        sf_command(file_.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
        framesSinceHeaderUpdate_ = 0;
    }
    return std::nullopt;
}

}  // namespace corvane
