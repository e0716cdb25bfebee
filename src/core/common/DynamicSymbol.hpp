#pragma once
#include <dlfcn.h>

namespace corvane {

// Looks a function up in a library opened with dlopen and stores it with the type it is
// declared with (`decltype(&function)`); false when the library lacks it. Used where a library
// is loaded on first use rather than with the program.
template <typename Function>
bool bindSymbol(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

}  // namespace corvane
