/*
 * Changes environment variables and undoes the changes on destruction. set and unset both call
 * remember before they touch the variable, and the destructor works from what it saved.
 */
#pragma once
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace corvane::test {

// Sets environment variables for a scope and puts the old values back at its end.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) set(name, value);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, old] : saved_) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

  private:
    void remember(const std::string& name) {
        // Only the first value counts: a variable that held A and is set to B, then C, goes back
        // to A.
        if (saved_.count(name) != 0) return;
        const char* old = ::getenv(name.c_str());
        // The text is copied because a later setenv may invalidate getenv's pointer. nullopt marks
        // a variable that did not exist, which is unset again and not left empty.
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace corvane::test
