#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// Bytes from the kernel's secure generator (getrandom). Throws std::system_error on failure.
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

// A uniform value in [0, bound) without modulo bias; bound must be positive.
std::uint32_t secureRandomBelow(std::uint32_t bound);

// A random (version 4) UUID in lower case, e.g. "3f2b…-…".
std::string makeLowercaseUUID();
// The same in upper case, the standard text form used in temporary file names.
std::string makeUppercaseUUID();

std::string lowercaseHex(std::span<const std::uint8_t> bytes);

}  // namespace corvane
