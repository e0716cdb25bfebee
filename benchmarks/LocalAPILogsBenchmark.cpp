// GET /logs/recent on a full log (app.log 2.8 MB, app.log.1 5.2 MB) next to GET /health: the
// local API as the application builds it (settings file, API key, request log, route table),
// served on loopback. A second process (this program again) asks /health one request at a
// time, alone and while 64 callers ask /logs/recent back to back, in alternating rounds; the
// server prints its resident memory before the callers and after them.
// Goals: /health p99 with the callers at most 3x its p99 alone; resident memory after the run
// at most 20 MB above what it was before.
//
// Usage: local_api_logs_benchmark [ROUNDS] [QUERY]   (QUERY as "?level=error", default none)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/LocalHTTPAPISettings.hpp"
#include "core/common/TimeFormat.hpp"
#include "core/keychain/InMemorySecretStore.hpp"
#include "core/logging/LoggingService.hpp"
#include "core/settings/AppSettingsStore.hpp"
#include "localapi/LocalAPIService.hpp"

// posix_spawn takes the environment as an argument; passing this one gives the client process the
// server's variables.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr int kCallers = 64;
// Three rounds give 4,500 samples a side, so the p99 has 44 slower samples above it and no single
// outlier decides it.
constexpr int kHealthPerRound = 1500;
// This goal and the next only decide whether "(missed)" is printed; the exit status ignores them.
constexpr double kLatencyGoal = 3.0;
constexpr double kMemoryGoalMB = 20.0;

// One request on its own connection, as the API's clients send it; the whole answer, or "".
std::string exchange(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // A failed connect skips the send, and a partial send counts as failure; both leave the answer
    // empty. MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end
    // the process.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char chunk[16384];
        // Reading stops when the server closes the connection or recv fails, not at a content
        // length, so the measured time runs up to the close.
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, n);
    }
    ::close(fd);
    return answer;
}

// An empty key leaves the header out altogether. The final CRLF is the blank line that ends the
// request head.
std::string requestFor(std::uint16_t port, const std::string& target, const std::string& key) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           (key.empty() ? "" : "X-API-Key: " + key + "\r\n") + "\r\n";
}

// Takes its own copy, so sorting leaves the caller's order alone. For 200 values and p 0.99 the
// index is 198, the second largest; the min keeps p = 1 inside the array.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// /health one at a time; each answer's time in milliseconds.
std::vector<double> healthLatencies(std::uint16_t port, int count) {
    const auto request = requestFor(port, "/health", "");
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        // The clock covers connect, send, the whole answer and close, since every request opens a
        // new connection.
        const auto started = Clock::now();
        const auto answer = exchange(port, request);
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        // Anything but a 200 ends the client process with status 1, which the server process
        // passes on as its own, so failed answers never enter the figures.
        if (!answer.starts_with("HTTP/1.1 200")) {
            std::fprintf(stderr, "/health answered: %.60s\n", answer.c_str());
            std::exit(1);
        }
    }
    return out;
}

// Runs in the spawned process. Each round measures /health alone first and then under load, so
// slow drift of the machine touches both sides alike.
int runClients(std::uint16_t port, const std::string& key, int rounds, const std::string& query) {
    healthLatencies(port, 200);  // warm-up
    std::vector<double> alone;
    std::vector<double> loaded;
    std::vector<double> logCalls;
    std::size_t failedLogCalls = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto quiet = healthLatencies(port, kHealthPerRound);
        alone.insert(alone.end(), quiet.begin(), quiet.end());

        std::atomic<bool> stop{false};
        // One slot per caller lets the threads record without a lock; the slots are read only
        // after the joins.
        std::vector<std::vector<double>> times(kCallers);
        std::vector<std::size_t> failures(kCallers);
        std::vector<std::thread> callers;
        const auto request = requestFor(port, "/logs/recent" + query, key);
        for (int i = 0; i < kCallers; ++i) {
            // The index is copied because the loop changes it; the rest is captured by reference
            // and outlives the threads, which are joined within the round.
            callers.emplace_back([&, i] {
                // The flag is checked between calls, so a call under way when it is set still
                // finishes and is counted.
                while (!stop.load()) {
                    const auto started = Clock::now();
                    const auto answer = exchange(port, request);
                    times[i].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - started).count());
                    if (!answer.starts_with("HTTP/1.1 200")) ++failures[i];
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every caller is in
        const auto busy = healthLatencies(port, kHealthPerRound);
        loaded.insert(loaded.end(), busy.begin(), busy.end());
        // Set only after the last /health sample, so the load lasts for the whole measurement.
        stop = true;
        for (auto& caller : callers) caller.join();
        for (int i = 0; i < kCallers; ++i) {
            logCalls.insert(logCalls.end(), times[i].begin(), times[i].end());
            failedLogCalls += failures[i];
        }
    }
    const double aloneP99 = percentile(alone, 0.99);
    const double loadedP99 = percentile(loaded, 0.99);
    std::printf("/health alone:              p50 %.3f ms, p99 %.3f ms (%zu requests)\n",
                percentile(alone, 0.5), aloneP99, alone.size());
    std::printf("/health with %d callers:    p50 %.3f ms, p99 %.3f ms (%zu requests)\n", kCallers,
                percentile(loaded, 0.5), loadedP99, loaded.size());
    std::printf("/logs/recent%s:            %zu calls, p50 %.2f ms, p99 %.2f ms, %zu not 200\n",
                query.c_str(), logCalls.size(), percentile(logCalls, 0.5), percentile(logCalls, 0.99),
                failedLogCalls);
    // A p99 of zero would divide by zero, so the ratio becomes 0. With 0.4 ms alone and 1.3 ms
    // loaded it is 3.25, a miss.
    const double ratio = aloneP99 > 0 ? loadedP99 / aloneP99 : 0;
    // One failed log call also counts as a miss, because quick refusals would not load the server
    // as full answers do.
    std::printf("/health p99 with callers / alone: %.2fx (goal %.1fx) %s\n", ratio, kLatencyGoal,
                ratio > kLatencyGoal || failedLogCalls ? "(missed)" : "");
    return 0;
}

// About `bytes` of log lines as the application writes them, one second apart in threes,
// ending at `end`.
std::string logLines(std::size_t bytes, std::chrono::system_clock::time_point end) {
    static const char* const messages[] = {
        "[INFO] [LocalAPI] HTTP GET /status origin=<none> X-API-Key: ***",
        "[INFO] [LocalAPI] HTTP GET /jobs origin=<none> X-API-Key: ***",
        "[DEBUG] [Recording] microphone level -31.5 dB, system audio level -44.0 dB",
        "[WARN] [Calendar] CalDAV fetch took 2.4 s for 3 calendars",
        "[ERROR] [Pipeline] Transcription failed for 2026-12-14/standup: the tool ended with status 1",
    };
    std::vector<std::string> lines;
    std::size_t total = 0;
    // Lines are made newest first: 0 to 2 carry the end time, 3 to 5 one second less. The size is
    // checked before each line, so the text may exceed the target by less than one line.
    for (int i = 0; total < bytes; ++i) {
        const auto stamp = formatISO8601UTC(end - std::chrono::seconds(i / 3));
        lines.push_back(stamp + " " + messages[i % 5] + "\n");
        total += lines.back().size();
    }
    std::string text;
    text.reserve(total);
    // Reversed, so the oldest line comes first, as in a log that is appended to.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) text += *it;
    return text;
}

// The second field of statm is the resident size in pages, hence the page size factor: 2,560 pages
// of 4,096 bytes are 10 MB.
double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    // The spawned copy enters here. The query is passed even when empty, so the count is always
    // six.
    if (argc == 6 && std::string(argv[1]) == "--clients")
        return runClients(static_cast<std::uint16_t>(std::stoi(argv[2])), argv[3], std::stoi(argv[4]),
                          argv[5]);
    const int rounds = argc > 1 ? std::max(1, std::stoi(argv[1])) : 3;
    const std::string query = argc > 2 ? argv[2] : "";

    // mkdtemp writes the chosen name over the X's, so it needs a mutable string.
    std::string pattern = (fs::temp_directory_path() / "corvane-logs-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    const fs::path logs = root / "logs";
    fs::create_directories(logs);
    const auto now = std::chrono::system_clock::now();
    // Twelve hours back puts this file wholly before app.log, whose lines span less than four
    // hours. Both streams are temporaries, so the files are flushed and closed before the logging
    // service is created.
    std::ofstream(logs / "app.log.1", std::ios::binary) << logLines(5'200'000, now - std::chrono::hours(12));
    std::ofstream(logs / "app.log", std::ios::binary) << logLines(2'800'000, now);

    auto settingsStore = std::make_shared<AppSettingsStore>(root);
    auto keychain = std::make_shared<InMemorySecretStore>();
    auto logging = std::make_shared<LoggingService>(logs);
    const std::string key = "logs-benchmark-key";
    AppSettings settings;
    auto api = localHTTPAPISettings(settings.automation);
    api.enabled = true;
    api.port = 0;  // the system's pick
    // Must equal the name under which the key is saved below.
    api.apiKeyKeychainRef = "local-api-key";
    setLocalHTTPAPISettings(settings.automation, api);
    settingsStore->save(settings);
    keychain->save("local-api-key", key);
    const auto service =
        localapi::LocalAPIService::make(settingsStore, keychain, logging, localapi::LocalAPIRouteServices{});
    service->start();
    // Known only after start, since the system picks the port.
    const auto port = service->listener().boundPort();
    if (!port) {
        std::fprintf(stderr, "the local API did not start\n");
        return 1;
    }
    // Taken once the service is running, so its start-up memory is not counted as growth.
    const double before = residentMB();

    // Finds the running binary whatever argv[0] says or the working directory is.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string portText = std::to_string(*port);
    const std::string roundsText = std::to_string(rounds);
    // The pointers refer to the strings above, which must stay alive and unchanged until the
    // spawn; the null ends the list.
    std::vector<char*> args{const_cast<char*>(self.c_str()),
                            const_cast<char*>("--clients"),
                            const_cast<char*>(portText.c_str()),
                            const_cast<char*>(key.c_str()),
                            const_cast<char*>(roundsText.c_str()),
                            const_cast<char*>(query.c_str()),
                            nullptr};
    pid_t clients = 0;
    // A separate process keeps the callers' threads, answers and samples out of the server's
    // resident memory.
    if (::posix_spawn(&clients, self.c_str(), nullptr, nullptr, args.data(), environ) != 0) return 1;
    int status = 0;
    ::waitpid(clients, &status, 0);
    // Gives the server a moment to finish with the last connections before its memory is read.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double after = residentMB();
    std::printf("server resident memory: %.1f MB before, %.1f MB after (+%.1f MB, goal %.0f MB) %s\n", before,
                after, after - before, kMemoryGoalMB, after - before > kMemoryGoalMB ? "(missed)" : "");
    fs::remove_all(root);
    // A client ended by a signal has no exit status and is reported as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
