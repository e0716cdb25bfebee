#pragma once
// The strict counterpart of readField for records whose members must all be there: a
// missing or null member fails the read like a member of the wrong type does.
#include <string>

#include "core/common/JsonRead.hpp"

namespace corvane {

template <typename T>
void readRequiredField(const nlohmann::json& object, const char* key, T& out) {
    requireObject(object);
    const auto it = object.find(key);
    if (it == object.end()) throw JsonDecodeError(std::string(key) + ": required member is missing");
    if (it->is_null()) throw JsonDecodeError(std::string(key) + ": required member is null");
    readField(object, key, out);
}

}  // namespace corvane
