#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Short random job ids: readable, safe in file names, and never ambiguous (no 0/o, 1/l/i).
namespace JobIDGenerator {

inline constexpr std::string_view alphabet = "23456789abcdefghjkmnpqrstuvwxyz";

// `length` characters drawn uniformly from the alphabet with the secure generator.
std::string make(std::size_t length = 10);
// The id unchanged when it is short enough; otherwise its first `length` characters after
// every "-" is removed.
std::string compactDisplay(std::string_view identifier, std::size_t length = 10);

}  // namespace JobIDGenerator
}  // namespace corvane
