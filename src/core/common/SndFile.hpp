#pragma once
#include <sndfile.h>

#include <filesystem>
#include <utility>

namespace corvane {

// An open libsndfile file, closed when it goes out of scope.
class SndFile {
  public:
    SndFile() = default;
    // Empty when the file does not open; sf_strerror(nullptr) then says why.
    static SndFile open(const std::filesystem::path& path, int mode, SF_INFO& info) {
        return SndFile(sf_open(path.c_str(), mode, &info));
    }
    // Takes the descriptor over once open; on failure it stays the caller's to close.
    static SndFile openDescriptor(int fd, int mode, SF_INFO& info) {
        return SndFile(sf_open_fd(fd, mode, &info, SF_TRUE));
    }
    ~SndFile() { close(); }
    SndFile(SndFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    SndFile& operator=(SndFile&& other) noexcept {
        close();
        file_ = std::exchange(other.file_, nullptr);
        return *this;
    }
    SndFile(const SndFile&) = delete;
    SndFile& operator=(const SndFile&) = delete;

    SNDFILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    // Closes now and returns sf_close's result, for writers that must know the data got out.
    int close() { return file_ ? sf_close(std::exchange(file_, nullptr)) : 0; }

  private:
    explicit SndFile(SNDFILE* file) : file_(file) {}
    SNDFILE* file_ = nullptr;
};

}  // namespace corvane
