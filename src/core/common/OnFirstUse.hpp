#pragma once

namespace corvane {

// The address of `function` in the shared library `library` (its soname), opening the library
// the first time. The program is built against these libraries, so a missing one is a broken
// installation that no caller could recover from in the middle of a call: it ends the process
// with the loader's reason.
void* symbolOnFirstUse(const char* library, const char* function);

}  // namespace corvane

// Defines `function` (declared by the library's own header) as a call into `library`, opened
// the first time one of its functions is called rather than when the program starts: audio,
// sound files and the secret store are not needed to put the tray icon up, and with what they
// bring they were a third of the libraries loaded before main. Each forwarder looks its function
// up once. The parameter list is written out as in the header, and the arguments name them.
#define CORVANE_CALL_ON_FIRST_USE(library, function, parameters, arguments)                           \
    extern "C" auto function parameters->decltype(::function arguments) {                             \
        static const auto real =                                                                      \
            reinterpret_cast<decltype(&::function)>(::corvane::symbolOnFirstUse(library, #function)); \
        return real arguments;                                                                        \
    }
