// CPU time of recording both tracks (the recorder's from its start to its stop, the parecs' whole), for
// the comparison in recorder_cpu_vs_parec.sh:
//   recorder_cpu_benchmark embedded SECONDS FOLDER  records with the embedded recorder
//   recorder_cpu_benchmark levels SECONDS FOLDER    the same, reading the meters every 250 ms
//                                                   as the dashboard does
//   recorder_cpu_benchmark parec SECONDS FOLDER [MIC_RATE]
//                                                   records the same sources with two parecs,
//                                                   the microphone at its source's own rate
//                                                   (44100 unless given), as the recorder does
// Prints one line: "<mode> seconds=<s> cpu=<s> cpu_per_audio_minute=<s> peak_rss_kib=<k>", the
// last being the recorder's peak resident memory, or the two parecs' peaks added.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/logging/LoggingService.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/process/RunningProcess.hpp"
#include "recording/EmbeddedAudioRecorder.hpp"

namespace {

double seconds(const timeval& value) {
    return static_cast<double>(value.tv_sec) + value.tv_usec / 1e6;
}

// The process's peak resident memory so far, from the kernel's high-water mark.
long peakResidentKiB(const std::string& pid) {
    std::FILE* status = std::fopen(("/proc/" + pid + "/status").c_str(), "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

double cpuOf(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

corvane::RunningProcess startParec(const std::string& source, int rate, int channels,
                                   const std::filesystem::path& file) {
    corvane::ProcessRequest request;
    request.executable = "parec";
    request.arguments = {"-d", source, "--file-format=wav", "--format=float32le",
                         "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels),
                         // The fragment size the embedded recorder asks for.
                         "--latency-msec=250", file.string()};
    return corvane::RunningProcess::launch(request);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s embedded|levels|parec SECONDS FOLDER [MIC_RATE]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const double duration = std::atof(argv[2]);
    const std::filesystem::path folder = argv[3];
    const int micRate = argc == 5 ? std::atoi(argv[4]) : 44100;
    std::filesystem::create_directories(folder);
    const auto wait = std::chrono::duration<double>(duration);

    double cpu = 0;
    long peakKiB = 0;
    if (mode == "embedded" || mode == "levels") {
        auto log = std::make_shared<corvane::LoggingService>(folder / "logs");
        corvane::EmbeddedAudioRecorder recorder(folder / "mic.wav", folder / "system.wav", false, log);
        // From the start to the stop: the application records inside a process that has long
        // loaded its libraries, which this one does first.
        const double before = cpuOf(RUSAGE_SELF);
        recorder.start();
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(wait);
        if (mode == "levels") {
            for (auto next = std::chrono::steady_clock::now(); next < end;
                 next += std::chrono::milliseconds(250)) {
                const auto levels = recorder.audioLevels();
                if (levels.systemSource.empty()) std::fprintf(stderr, "no system source\n");
                std::this_thread::sleep_until(next + std::chrono::milliseconds(250));
            }
        } else {
            std::this_thread::sleep_until(end);
        }
        recorder.stop();
        cpu = cpuOf(RUSAGE_SELF) - before;
        peakKiB = peakResidentKiB("self");
    } else if (mode == "parec") {
        // The same formats as the embedded tracks: stereo 48 kHz system audio, the microphone mono.
        auto system = startParec("@DEFAULT_MONITOR@", 48000, 2, folder / "parec-system.wav");
        auto mic = startParec("@DEFAULT_SOURCE@", micRate, 1, folder / "parec-mic.wav");
        std::this_thread::sleep_for(wait);
        for (auto* process : {&system, &mic}) peakKiB += peakResidentKiB(std::to_string(process->pid()));
        for (auto* process : {&system, &mic}) {
            process->signalGroup(SIGINT);
            process->waitForExit(corvane::ProcessRunner::defaultSleeper(),
                                 corvane::ProcessRunner::defaultClock(), std::chrono::milliseconds(20),
                                 std::chrono::seconds(5));
        }
        cpu = cpuOf(RUSAGE_CHILDREN);
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    std::printf("%s seconds=%.1f cpu=%.3f cpu_per_audio_minute=%.3f peak_rss_kib=%ld\n", mode.c_str(),
                duration, cpu, cpu * 60.0 / duration, peakKiB);
    return 0;
}
