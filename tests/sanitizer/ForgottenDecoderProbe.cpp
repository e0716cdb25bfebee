// A leak of our own in the stt tool's recogniser, left in on purpose: under the leak sanitizer
// with the project's suppressions, a recogniser that is never destroyed ("forgotten") must be
// reported, the decoder's own block named by the stack that made it (ps_init), and one that is
// destroyed ("freed") must report nothing, the library's own leak muted. A suppression that hid the first
// would hide every decoder the tool forgets to free.
#include <cstdio>
#include <string_view>

#include "ModelFolder.hpp"
#include "Recognizer.hpp"

int main(int argc, char** argv) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode != "forgotten" && mode != "freed") {
        std::fprintf(stderr, "usage: %s forgotten|freed\n", argv[0]);
        return 2;
    }
    // The package's own folder holds every file, so nothing is linked.
    const auto models =
        corvane::stt::ensureModels(CORVANE_STT_PACKAGE_MODEL_DIR, CORVANE_STT_PACKAGE_MODEL_DIR);
    auto* recognizer = new corvane::stt::Recognizer(models);
    if (mode == "freed") delete recognizer;
    // Before the leak check, which ends the program without flushing its output.
    std::printf("made\n");
    std::fflush(stdout);
    return 0;
}
