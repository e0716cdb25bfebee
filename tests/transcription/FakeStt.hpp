/*
 * Gives a test its own runnable script, steered through small files in the same folder. The
 * constructor lays out the folder, the setters write control files there, and arguments() reads
 * back what a run recorded. The object keeps no state but the folder, which is why the setters can
 * be const.
 */
#pragma once
// A copy of the fake stt script in a fresh folder, with helpers to steer it (see the script).
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/AtomicFile.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

namespace corvane::test {

class FakeStt {
  public:
    FakeStt() {
        std::filesystem::copy_file(
            ::corvane::test::testDataDirectory() / "transcription" / "fixtures" / "fake-stt.sh", path());
        // Replaces the mode the copy came with, so that the owner can execute it.
        std::filesystem::permissions(path(), std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir_.path() / "outputs");
    }
    std::filesystem::path path() const { return dir_.path() / "stt"; }
    const std::filesystem::path& folder() const { return dir_.path(); }

    // A stem of "a" is stored as outputs/a_combined.txt; setting the same stem again replaces the
    // content.
    void setOutput(const std::string& wavStem, const std::string& content) const {
        writeFileAtomically(dir_.path() / "outputs" / (wavStem + "_combined.txt"), content);
    }
    void setSleep(const std::string& seconds) const { writeFileAtomically(dir_.path() / "sleep", seconds); }
    void setExitStatus(int status) const {
        writeFileAtomically(dir_.path() / "exit-status", std::to_string(status));
    }
    void setErrorLine(const std::string& line) const {
        writeFileAtomically(dir_.path() / "error-line", line);
    }
    // The file is empty, so only its presence can carry the signal.
    void ignoreTerm() const { writeFileAtomically(dir_.path() / "ignore-term", ""); }
    void killSelf() const { writeFileAtomically(dir_.path() / "kill-self", ""); }

    // The arguments of the last run for the WAV "<stem>.wav"; empty when it never ran.
    std::vector<std::string> arguments(const std::string& wavStem) const {
        std::vector<std::string> lines;
        const auto text = readFileIfExists(dir_.path() / ("args-" + wavStem + ".txt"));
        if (!text) return lines;
        std::string line;
        // An argument counts once its newline is read: "a\n\nb" gives "a" and an empty string, and
        // the unfinished "b" is dropped. An argument that itself holds a newline comes back as
        // two.
        for (const char c : *text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }

  private:
    TempDir dir_{"corvane-fake-stt"};
};

}  // namespace corvane::test
