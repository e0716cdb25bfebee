#include "core/common/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/common/SecureRandom.hpp"
#include "core/common/UniqueFd.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// Closes the descriptor and removes the temporary file unless the rename consumed it.
class TemporaryFile {
  public:
    TemporaryFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        fd_.reset();
        if (!committed_) ::unlink(path_.c_str());
    }
    int fd() const { return fd_.get(); }
    const fs::path& path() const { return path_; }
    void closeOrThrow() {
        if (fd_.close() != 0) fail("close", path_, errno);
    }
    void markCommitted() { committed_ = true; }

  private:
    fs::path path_;
    UniqueFd fd_;
    bool committed_ = false;
};

void writeAll(int fd, std::string_view data, const fs::path& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", path, errno);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void syncDirectory(const fs::path& dir) {
    const UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return;  // best effort: the rename itself already happened
    ::fsync(fd.get());
}

// Every temporary file is locked by its writer for as long as it is being written, so a
// temporary that can be locked belongs to a writer that died (a crash, a kill) and goes.
void removeStaleTemporaries(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 12 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
        ::close(fd);
    }
}

// Creation and locking of a temporary happen under this lock, so that a sweep in another
// thread never finds one created but not yet locked.
std::mutex& temporaryCreationMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view contents, fs::perms mode) {
    writeFileAtomically(
        path, [&](const AtomicFileSink& sink) { sink(contents); }, mode);
}

void writeFileAtomically(const fs::path& path, const std::function<void(const AtomicFileSink&)>& produce,
                         fs::perms mode) {
    const fs::path dir = path.parent_path();
    const std::string prefix = "." + path.filename().string() + ".tmp-";
    const fs::path tmpPath = dir / (prefix + lowercaseHex(secureRandomBytes(6)));
    std::unique_lock creation(temporaryCreationMutex());
    removeStaleTemporaries(dir, prefix);
    const int fd =
        ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) fail("open", tmpPath, errno);
    TemporaryFile tmp(tmpPath, fd);
    if (::flock(tmp.fd(), LOCK_EX | LOCK_NB) != 0) fail("lock", tmpPath, errno);
    creation.unlock();
    // The umask may have narrowed the mode; the caller asked for exactly this one.
    if (::fchmod(tmp.fd(), static_cast<mode_t>(mode)) != 0) fail("chmod", tmpPath, errno);
    produce([&](std::string_view piece) { writeAll(tmp.fd(), piece, tmpPath); });
    if (::fsync(tmp.fd()) != 0) fail("fsync", tmpPath, errno);
    // Renamed while still open and locked, so that no sweep takes it for a dead writer's.
    if (::rename(tmpPath.c_str(), path.c_str()) != 0) fail("rename", path, errno);
    tmp.markCommitted();
    tmp.closeOrThrow();
    syncDirectory(dir);
}

std::optional<std::string> readFileIfExists(const fs::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) return std::nullopt;
        fail("open", path, errno);
    }
    const int fd = file.get();
    // Read in large steps into one buffer sized from the file: transcripts run to megabytes.
    struct stat info {};
    std::string contents;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) contents.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read", path, errno);
        }
        if (n == 0) break;
        contents.append(chunk, static_cast<std::size_t>(n));
    }
    return contents;
}

}  // namespace corvane
