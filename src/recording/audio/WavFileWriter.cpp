/*
 * Writes interleaved float frames to a WAV file through libsndfile, and corrects the sizes in a
 * header that a crash left behind. The constructor creates the file and hands its descriptor to
 * libsndfile; `write` then appends frames and has the header rewritten once enough frames or time
 * have built up since the last rewrite. `repairHeader` needs no writer: it walks the chunks itself
 * through `HeaderFile` and patches the size fields in place. It takes the file size once, so
 * nothing may still be appending to the file.
 */
#include "recording/audio/WavFileWriter.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace corvane {

WavFileWriter::WavFileWriter(const std::filesystem::path& path, AudioFormat format) : format_(format) {
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    // Private like everything under the storage root, and never inherited by a tool we start.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The mode given to `open` applies only to a file it creates, so `fchmod` also narrows one
    // that already existed. `errno` is saved first because `close` may overwrite it.
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        const int saved = errno;
        if (fd >= 0) ::close(fd);
        throw WavFileError("Unable to create audio file at " + path.string() + ": " + std::strerror(saved));
    }
    file_ = SndFile::openDescriptor(fd, SFM_WRITE, info);
    if (!file_) {
        ::close(fd);  // libsndfile leaves the descriptor to us when the open fails
        // There is no handle to ask after a failed open; a null argument makes libsndfile report
        // that failure.
        throw WavFileError("Unable to create audio file at " + path.string() + ": " + sf_strerror(nullptr));
    }
    lastHeaderUpdate_ = std::chrono::steady_clock::now();
    // Has to come before the first audio is written, as libsndfile no longer takes this setting
    // after that.
    sf_command(file_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

WavFileWriter::~WavFileWriter() = default;

namespace {

std::uint32_t readU32(const unsigned char* p) {
    // The casts come before the shifts: a byte of 0x80 or more shifted by 24 as an int would reach
    // the sign bit. Bytes E8 03 00 00 give 1000.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t readU64(const unsigned char* p) {
    return static_cast<std::uint64_t>(readU32(p)) | static_cast<std::uint64_t>(readU32(p + 4)) << 32;
}

// Audio (silence above all) must not pass for a chunk: real chunk names are printable.
bool isChunkID(const unsigned char* p) {
    // A space is allowed, since the name "fmt " ends in one; a zero byte is not.
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e) return false;
    return true;
}

class HeaderFile {
  public:
    explicit HeaderFile(const std::filesystem::path& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) fail();
        size_ = static_cast<std::uint64_t>(info.st_size);
    }
    ~HeaderFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    HeaderFile(const HeaderFile&) = delete;
    HeaderFile& operator=(const HeaderFile&) = delete;

    std::uint64_t size() const { return size_; }
    template <std::size_t N>
    bool read(std::uint64_t offset, std::array<unsigned char, N>& out) const {
        // Running past the end is a plain false, which ends the chunk walk in `repairHeader`; a
        // failing read throws instead.
        if (offset + N > size_) return false;
        if (::pread(fd_, out.data(), N, static_cast<off_t>(offset)) != static_cast<ssize_t>(N)) fail();
        return true;
    }
    void writeU32(std::uint64_t offset, std::uint32_t value) const { writeLittleEndian(offset, value, 4); }
    void writeU64(std::uint64_t offset, std::uint64_t value) const { writeLittleEndian(offset, value, 8); }
    void sync() const { ::fsync(fd_); }

  private:
    void writeLittleEndian(std::uint64_t offset, std::uint64_t value, int bytes) const {
        unsigned char out[8];
        for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
        if (::pwrite(fd_, out, static_cast<std::size_t>(bytes), static_cast<off_t>(offset)) != bytes) fail();
    }
    [[noreturn]] void fail() const {
        throw WavFileError("Unable to repair the header of " + path_.string() + ": " + std::strerror(errno));
    }

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace

bool WavFileWriter::repairHeader(const std::filesystem::path& path) {
    const HeaderFile file(path);
    std::array<unsigned char, 12> riff{};
    if (!file.read(0, riff)) return false;
    const bool rf64 = std::memcmp(riff.data(), "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(riff.data(), "RIFF", 4) != 0) || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        return false;

    // Offsets of chunk bodies, zero while not seen: the first body can start no earlier than byte
    // 20.
    std::uint64_t ds64 = 0, fact = 0, blockAlign = 0;
    std::array<unsigned char, 8> chunk{};
    for (std::uint64_t offset = 12; file.read(offset, chunk);) {
        const std::uint32_t size = readU32(chunk.data() + 4);
        const std::uint64_t body = offset + 8;
        if (std::memcmp(chunk.data(), "ds64", 4) == 0) ds64 = body;
        if (std::memcmp(chunk.data(), "fact", 4) == 0) fact = body;
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
            std::array<unsigned char, 14> fmt{};
            // Bytes 12 and 13 hold the size of one frame across all channels, 8 for stereo
            // float32.
            if (file.read(body, fmt)) blockAlign = static_cast<std::uint64_t>(fmt[12]) | fmt[13] << 8;
        }
        if (std::memcmp(chunk.data(), "data", 4) != 0) {
            // Chunks are padded to an even length, so one of 5 bytes takes up 6.
            offset = body + size + (size & 1u);
            continue;
        }
        // The `fmt ` chunk has to precede the audio: without a frame size the division below would
        // be by zero.
        if (blockAlign == 0) return false;
        std::uint64_t declared = size;
        std::array<unsigned char, 24> ds64Fields{};
        // In RF64 this value says that the real 64-bit size stands in `ds64`, behind the 8-byte
        // RIFF size.
        if (rf64 && size == 0xFFFFFFFFu) {
            if (ds64 == 0 || !file.read(ds64, ds64Fields)) return false;
            declared = readU64(ds64Fields.data() + 8);
        }
        // Leaves out a last frame that was cut short: with 1003 bytes left and 8 to a frame, 1000
        // count.
        const std::uint64_t available = (file.size() - body) / blockAlign * blockAlign;
        if (declared >= available) return false;
        // Chunks after the audio, reaching exactly to the end, mean the file was closed.
        std::uint64_t next = body + declared + (declared & 1u);
        std::array<unsigned char, 8> trailing{};
        while (next < file.size() && file.read(next, trailing) && isChunkID(trailing.data())) {
            const std::uint32_t trailingSize = readU32(trailing.data() + 4);
            next += 8 + trailingSize + (trailingSize & 1u);
        }
        // Leftover audio rarely passes as a chain of named chunks that ends on the last byte, so
        // only a match here stops the repair.
        if (next == file.size() && body + declared < file.size()) return false;

        const std::uint64_t frames = available / blockAlign;
        if (rf64) {
            file.writeU64(ds64, file.size() - 8);
            file.writeU64(ds64 + 8, available);
            file.writeU64(ds64 + 16, frames);
        } else {
            if (body + available > 0xFFFFFFFFu) return false;  // only RF64 can declare that much
            // The RIFF size leaves out the first 8 bytes of the file: 1000 bytes of audio starting
            // at byte 80 give 1072.
            file.writeU32(4, static_cast<std::uint32_t>(body + available - 8));
            file.writeU32(offset + 4, static_cast<std::uint32_t>(available));
            // `fact` is optional and counts frames, not bytes.
            if (fact != 0)
                file.writeU32(fact, static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, 0xFFFFFFFFu)));
        }
        file.sync();
        return true;
    }
    return false;
}

std::optional<std::string> WavFileWriter::write(const float* samples, std::int64_t frames) {
    if (frames <= 0) return std::nullopt;
    // Cleared so that a value found after the call comes from this write and not from an older
    // failure.
    errno = 0;
    const sf_count_t written = sf_writef_float(file_.get(), samples, frames);
    const int savedErrno = errno;
    if (written != frames) {
        std::string reason = sf_strerror(file_.get());
        // The system's reason, such as a full disk, says more than libsndfile's general text and
        // replaces it when there is one.
        if (savedErrno != 0) reason = std::strerror(savedErrno);
        return reason;
    }
    framesSinceHeaderUpdate_ += written;
    // Half a second of audio or of time, whichever comes first: a crash then leaves a header
    // that lags the audio by little more than that, whatever the buffer size.
    const auto now = std::chrono::steady_clock::now();
    // At 48000 Hz the first test is met after 24000 frames. Both counters restart together,
    // whichever test was met.
    if (framesSinceHeaderUpdate_ >= format_.sampleRate / 2 || now - lastHeaderUpdate_ >= kHeaderInterval) {
        sf_command(file_.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
        framesSinceHeaderUpdate_ = 0;
        lastHeaderUpdate_ = now;
    }
    return std::nullopt;
}

}  // namespace corvane
