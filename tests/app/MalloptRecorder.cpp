// Preloaded into the program by a test: appends each mallopt call the program makes ("parameter
// value" lines) to the file CORVANE_TEST_MALLOPT_LOG names, then makes the call.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" int mallopt(int parameter, int value) {
    using Mallopt = int (*)(int, int);
    static const auto next = reinterpret_cast<Mallopt>(dlsym(RTLD_NEXT, "mallopt"));
    if (const char* path = std::getenv("CORVANE_TEST_MALLOPT_LOG")) {
        if (FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%d %d\n", parameter, value);
            std::fclose(log);
        }
    }
    return next(parameter, value);
}
