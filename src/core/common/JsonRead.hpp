#pragma once
// Strict readers for records stored as JSON: a missing or null member keeps the caller's
// default, while a member of the wrong JSON type fails the whole read. That is how the
// stored files have always been read, so a half-understood record never passes as valid.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/common/Error.hpp"

namespace corvane {

class JsonDecodeError : public CorvaneError {
  public:
    using CorvaneError::CorvaneError;
};

// Arrays and objects nested deeper than this are refused: no file or message of ours comes
// close, and a reader (or a writer's indentation) that follows the nesting must stay bounded.
inline constexpr int kMaxJsonNestingDepth = 64;

// Parses JSON that comes from outside the process (a file, a response). Throws JsonDecodeError
// when it nests deeper than kMaxJsonNestingDepth and nlohmann::json::parse_error when it is not
// JSON at all.
nlohmann::json parseJsonDocument(std::string_view text);

namespace json_read {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

[[noreturn]] inline void typeMismatch(const std::string& what) {
    throw JsonDecodeError("JSON value of the wrong type: expected " + what);
}

// Reads one JSON value as T; a null is only accepted by std::optional.
template <typename T>
T readValue(const nlohmann::json& j) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) typeMismatch("a boolean");
        return j.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string()) typeMismatch("a string");
        return j.get<std::string>();
    } else if constexpr (std::is_integral_v<T>) {
        if (j.is_number_integer() || j.is_number_unsigned()) {
            if (j.is_number_unsigned()) {
                const auto v = j.get<std::uint64_t>();
                if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    typeMismatch("an integer in range");
                return static_cast<T>(v);
            }
            const auto v = j.get<std::int64_t>();
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (v > 0 &&
                 static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                typeMismatch("an integer in range");
            return static_cast<T>(v);
        }
        if (j.is_number_float()) {
            // A whole number written with a fraction (2.0) still reads as an integer.
            const double d = j.get<double>();
            if (std::isfinite(d) && std::trunc(d) == d &&
                d >= static_cast<double>(std::numeric_limits<T>::min()) &&
                d < static_cast<double>(std::numeric_limits<T>::max()))
                return static_cast<T>(d);
        }
        typeMismatch("an integer");
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!j.is_number()) typeMismatch("a number");
        return j.get<T>();
    } else if constexpr (IsOptional<T>::value) {
        if (j.is_null()) return std::nullopt;
        return readValue<typename T::value_type>(j);
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array()) typeMismatch("an array");
        T out;
        out.reserve(j.size());
        for (const auto& element : j) out.push_back(readValue<typename T::value_type>(element));
        return out;
    } else if constexpr (IsStringMap<T>::value) {
        if (!j.is_object()) typeMismatch("an object");
        T out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.emplace(it.key(), readValue<typename T::mapped_type>(it.value()));
        return out;
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return j;
    } else {
        // Records decode through their own from_json, which uses these same readers.
        return j.get<T>();
    }
}

}  // namespace json_read

inline void requireObject(const nlohmann::json& j) {
    if (!j.is_object()) json_read::typeMismatch("an object");
}

// Missing or null: `out` keeps its default. Wrong type: throws JsonDecodeError.
template <typename T>
void readField(const nlohmann::json& object, const char* key, T& out) {
    requireObject(object);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        if constexpr (json_read::IsOptional<T>::value) out = std::nullopt;
        return;
    }
    try {
        out = json_read::readValue<T>(*it);
    } catch (const JsonDecodeError& e) {
        throw JsonDecodeError(std::string(key) + ": " + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw JsonDecodeError(std::string(key) + ": " + e.what());
    }
}

// Writes `value` under `key` only when present: optional members are left out, never null.
template <typename T>
void writeOptional(nlohmann::json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

}  // namespace corvane
