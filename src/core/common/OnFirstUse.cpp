#include "core/common/OnFirstUse.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace corvane {

void* symbolOnFirstUse(const char* library, const char* function) {
    // The loader keeps one copy however often it is opened, and it is never closed: its
    // functions are called for the life of the process.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    void* symbol = handle ? ::dlsym(handle, function) : nullptr;
    if (symbol) return symbol;
    const char* reason = ::dlerror();
    std::fprintf(stderr, "corvane: %s from %s is needed and could not be loaded: %s\n", function, library,
                 reason ? reason : "unknown reason");
    std::abort();
}

}  // namespace corvane
