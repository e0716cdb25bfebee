#include "core/common/JsonRead.hpp"

namespace corvane {

nlohmann::json parseJsonDocument(std::string_view text) {
    // The depth is measured before parsing, so no parser, converter or destructor ever meets a
    // deeper tree. Brackets inside strings do not count; for text that is not JSON the count may
    // be off, but the parse that follows refuses such text anyway.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonNestingDepth)
                throw JsonDecodeError("JSON nested deeper than " + std::to_string(kMaxJsonNestingDepth) +
                                      " levels");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return nlohmann::json::parse(text);
}

}  // namespace corvane
