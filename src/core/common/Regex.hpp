#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Error.hpp"

namespace corvane {

class RegexError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

// One PCRE2 pattern, compiled once, always in UTF mode with Unicode properties (\d, \w and
// case folding follow Unicode). A match limit bounds the work of patterns that users type.
// Immutable after construction; safe to use from several threads.
class Regex {
  public:
    struct Options {
        bool caseless = false;
        bool multiline = false;
        bool dotAll = false;
    };

    struct Group {
        std::size_t begin = 0;  // byte offsets into the subject
        std::size_t end = 0;
        std::string_view text;
    };

    struct Match {
        // Index 0 is the whole match; a group that did not take part is none.
        std::vector<std::optional<Group>> groups;
        std::string_view group(std::size_t index) const;
    };

    explicit Regex(std::string_view pattern);  // throws RegexError on a bad pattern
    Regex(std::string_view pattern, Options options);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // True when the pattern matches somewhere in the subject.
    bool search(std::string_view subject) const;
    // True when the pattern matches the whole subject.
    bool matches(std::string_view subject) const;
    std::optional<Match> firstMatch(std::string_view subject, std::size_t startOffset = 0) const;
    std::vector<Match> allMatches(std::string_view subject) const;
    // Replaces every match; "$1" or "${1}" in the replacement stand for groups.
    std::string replaceAll(std::string_view subject, std::string_view replacement) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
