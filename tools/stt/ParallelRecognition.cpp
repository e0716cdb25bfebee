/*
 * Decodes a long recording in several processes at once. planParts() cuts it into consecutive
 * parts; recognizeInParallel() loads the models, forks a child for each part after the first,
 * decodes the first itself and then reads the children's reports from their pipes in part order,
 * which keeps the utterances in time order. The models must be loaded before the fork to be
 * shared, and a failure in one part fails the whole call.
 */
#include "ParallelRecognition.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <string>

namespace corvane::stt {
namespace {

// A second recogniser listens to the first part before it decodes its own: not for a
// recording of under a minute.
constexpr std::int64_t kShortestPartSamples = 30 * Recognizer::sampleRate;

// Rounds down to a whole decoder step, the unit in which the recogniser's position advances.
std::int64_t toStep(std::int64_t samples) {
    return samples / Recognizer::samplesPerStep * Recognizer::samplesPerStep;
}

}  // namespace

// Zero cores still gives one recogniser, and eight give kMostRecognizers.
unsigned recognizerCount(unsigned usableCores) {
    return std::clamp(usableCores, 1u, kMostRecognizers);
}

std::vector<Part> planParts(std::int64_t length, unsigned recognizers) {
    // A recording of 75 s holds two shortest parts, so it gets two recognisers even where three
    // are allowed.
    const auto fitting = std::max<std::int64_t>(1, length / kShortestPartSamples);
    const auto count = static_cast<int>(std::clamp<std::int64_t>(fitting, 1, std::max(1u, recognizers)));
    // Part k begins where k parts of equal work end: decoding (1 - cost) of what each listened
    // to, the rest fresh; a geometric series.
    const double kept = 1.0 - kListeningCost;
    // For three parts `kept` is 0.96875 and `all` about 0.09085, so they begin at 0, 0.344 and
    // 0.677 of the length: shares of 34.4, 33.3 and 32.3 percent.
    const double all = 1.0 - std::pow(kept, count);
    std::vector<Part> parts;
    for (int k = 0; k < count; ++k) {
        const auto begin = [&](int i) {
            return toStep(
                static_cast<std::int64_t>(static_cast<double>(length) * (1.0 - std::pow(kept, i)) / all));
        };
        // Each part ends where the next begins; the last is open-ended, as the resampler may give
        // a few samples more than `length`.
        parts.push_back(
            Part{begin(k), k + 1 == count ? std::numeric_limits<std::int64_t>::max() : begin(k + 1)});
    }
    return parts;
}

namespace {

// A child hands its blocks back through a pipe: 'U' start end length text for each, then 'D'
// when all went well, or 'E' length message.
template <typename T>
void put(std::string& out, const T& value) {
    // The native byte layout will do, as both ends of the pipe are the same program.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, const std::string& text) {
    put(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::string readAll(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends like the end of the pipe; a missing 'D' then tells collect() that the
        // report is incomplete.
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

class Reader {
  public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool done() const { return at_ >= bytes_.size(); }
    template <typename T>
    T get() {
        T value{};
        need(sizeof value);
        // Copied because a double behind a one-byte tag need not be aligned.
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    std::string getText() {
        const auto size = get<std::uint32_t>();
        need(size);
        std::string text = bytes_.substr(at_, size);
        at_ += size;
        return text;
    }

  private:
    void need(std::size_t size) const {
        // `at_` never passes the size, so the subtraction cannot wrap, whatever length a broken
        // report claims.
        if (bytes_.size() - at_ < size) throw RecognizerError("a recogniser stopped before it finished");
    }
    const std::string& bytes_;
    std::size_t at_ = 0;
};

// Runs in the child: decodes the part and never returns.
[[noreturn]] void recognizeAndReport(Recognizer& recognizer, const Part& part, const RecordingOpener& open,
                                     int fd) {
    std::string report;
    int status = 0;
    try {
        for (const auto& utterance : recognizer.recognizeRange(open(), part.from, part.to)) {
            report += 'U';
            put(report, utterance.startSeconds);
            put(report, utterance.endSeconds);
            putText(report, utterance.text);
        }
        report += 'D';
    } catch (const std::exception& error) {
        // Drops the blocks gathered so far: a report holds either the whole part or just the
        // error.
        report.clear();
        report += 'E';
        putText(report, error.what());
        status = 1;
    }
    if (!writeAll(fd, report)) status = 1;
    // Nothing of the parent's (buffers, destructors, exit handlers) may run twice.
    ::_exit(status);
}

std::vector<Utterance> collect(int fd, pid_t pid) {
    // Read to the end before waiting: a child whose report exceeds the pipe's buffer blocks in
    // write, and waiting for it first would never return.
    const std::string bytes = readAll(fd);
    ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Reader reader(bytes);
    std::vector<Utterance> utterances;
    while (!reader.done()) {
        switch (reader.get<char>()) {
            case 'U': {
                Utterance utterance;
                utterance.startSeconds = reader.get<double>();
                utterance.endSeconds = reader.get<double>();
                utterance.text = reader.getText();
                utterances.push_back(std::move(utterance));
                break;
            }
            case 'D':
                return utterances;
            case 'E':
                throw RecognizerError(reader.getText());
            default:
                throw RecognizerError("a recogniser sent what no recogniser sends");
        }
    }
    // Reached when the report ends without 'D', as with a child killed before it wrote anything.
    throw RecognizerError(
        "a recogniser stopped before it finished" +
        std::string(WIFSIGNALED(status) ? " (signal " + std::to_string(WTERMSIG(status)) + ")" : ""));
}

struct Child {
    pid_t pid = -1;
    int fd = -1;
};

}  // namespace

std::vector<Utterance> recognizeInParallel(const ModelPaths& models, const std::vector<Part>& parts,
                                           const RecordingOpener& open) {
    Recognizer recognizer(models);
    if (parts.size() <= 1) {
        const Part whole = parts.empty() ? Part{0, std::numeric_limits<std::int64_t>::max()} : parts.front();
        return recognizer.recognizeRange(open(), whole.from, whole.to);
    }
    // What this process has buffered must not be written again by a child.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::vector<Child> children;
    // Kills before it waits, so the wait is short and no child stays behind as a zombie.
    const auto stopChildren = [&children] {
        for (const auto& child : children) {
            ::kill(child.pid, SIGKILL);
            ::close(child.fd);
            while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        children.clear();
    };
    for (std::size_t i = 1; i < parts.size(); ++i) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            stopChildren();
            throw RecognizerError(std::string("cannot start a recogniser: ") + std::strerror(errno));
        }
        // The parent closes its write end after each fork, so a later child does not inherit it;
        // otherwise readAll() would not see the end until that child had exited too.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            recognizeAndReport(recognizer, parts[i], open, fds[1]);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            stopChildren();
            throw RecognizerError(std::string("cannot start a recogniser: ") + std::strerror(errno));
        }
        children.push_back(Child{pid, fds[0]});
    }
    std::vector<Utterance> all;
    try {
        all = recognizer.recognizeRange(open(), parts.front().from, parts.front().to);
    } catch (...) {
        stopChildren();
        throw;
    }
    std::exception_ptr failure;
    for (const auto& child : children) {
        try {
            auto part = collect(child.fd, child.pid);
            std::move(part.begin(), part.end(), std::back_inserter(all));
        } catch (...) {
            // The remaining children are still collected, so each is waited for and its pipe
            // closed; the first failure in part order is the one reported.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return all;
}

}  // namespace corvane::stt
