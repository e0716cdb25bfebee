#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Appends `text` as a JSON string literal exactly as nlohmann's dump writes it (UTF-8 kept;
// quote, backslash and control characters escaped, \u00xx in lowercase), so files written
// directly keep the bytes the JSON library would give. Text that is not well-formed UTF-8
// (overlong forms, surrogates, past U+10FFFF) cannot be stored: false, and `out` is left as it was.
bool appendJSONString(std::string& out, std::string_view text);

}  // namespace corvane
