/*
 * Converts between JSON and the open payload tree. Reading recurses through two functions, one for
 * values and one for objects, that pass a nesting depth along; writing recurses through the two
 * jsonObject functions. Reading also settles the case of each number, which matters because
 * equality tells an int from a double.
 */
#include "core/settings/ConfigurationPayload.hpp"

#include <limits>

#include "core/common/JsonRead.hpp"

namespace corvane {

bool operator==(const ConfigurationPayloadValue& a, const ConfigurationPayloadValue& b) {
    return a.storage_ == b.storage_;  // variant equality: same case first, then the contents
}

namespace {

// Declared ahead because the value and object readers call each other.
ConfigurationPayload objectFromJson(const nlohmann::json& j, int depth);

// The depth is counted here too, so a tree built in memory cannot make the reader (or the
// payload's own destructor) recurse without bound.
ConfigurationPayloadValue valueFromJson(const nlohmann::json& j, int depth) {
    using json = nlohmann::json;
    using Array = ConfigurationPayloadValue::Array;
    // The outermost value has depth 0, so a limit of 3 would accept three nested containers and
    // reject a fourth, at depth 3. Plain values are not limited.
    if (j.is_structured() && depth >= kMaxJsonNestingDepth)
        throw JsonDecodeError("configuration payload nested deeper than " +
                              std::to_string(kMaxJsonNestingDepth) + " levels");
    switch (j.type()) {
        case json::value_t::null:
        case json::value_t::discarded:
            return nullptr;
        case json::value_t::boolean:
            return j.get<bool>();
        case json::value_t::number_integer:
            return j.get<std::int64_t>();
        // The JSON parser gives non-negative whole numbers as unsigned, so 30 arrives here and
        // becomes int64. 9223372036854775807 still fits; 9223372036854775808 becomes a double, and
        // larger values may lose digits.
        case json::value_t::number_unsigned: {
            const auto v = j.get<std::uint64_t>();
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(v);
            return static_cast<double>(v);
        }
        // Whole floats become int64, so 60.0 reads as 60 and equals a stored int 60; 0.5 and 1e300
        // stay doubles. The range test must come before the cast, which is undefined for values
        // outside int64.
        case json::value_t::number_float: {
            const double d = j.get<double>();
            // -2^63 is exact in a double; 2^63 is already out of range.
            if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
                d < 9223372036854775808.0)
                return static_cast<std::int64_t>(d);
            return d;
        }
        case json::value_t::string:
            return j.get<std::string>();
        case json::value_t::array: {
            Array array;
            array.reserve(j.size());
            for (const auto& element : j) array.push_back(valueFromJson(element, depth + 1));
            return array;
        }
        case json::value_t::object:
            return objectFromJson(j, depth + 1);
        case json::value_t::binary:
            break;
    }
    throw JsonDecodeError("unsupported JSON value in a configuration payload");
}

// `depth` is the level of the members, one more than that of the object itself.
ConfigurationPayload objectFromJson(const nlohmann::json& j, int depth) {
    requireObject(j);
    ConfigurationPayload payload;
    for (auto it = j.begin(); it != j.end(); ++it)
        payload.emplace(it.key(), valueFromJson(it.value(), depth));
    return payload;
}

}  // namespace

ConfigurationPayloadValue ConfigurationPayloadValue::fromJson(const nlohmann::json& j) {
    return valueFromJson(j, 0);
}

nlohmann::json ConfigurationPayloadValue::jsonObject() const {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Object>) {
                // Qualified because the member function of the same name would otherwise hide the
                // free one.
                return corvane::jsonObject(v);
            } else if constexpr (std::is_same_v<V, Array>) {
                nlohmann::json array = nlohmann::json::array();
                for (const auto& element : v) array.push_back(element.jsonObject());
                return array;
            } else if constexpr (std::is_same_v<V, std::nullptr_t>) {
                return nullptr;
            } else {
                // A non-finite double passes through unchanged, so containsNonFinite can still
                // find it before the text is written.
                return v;
            }
        },
        storage_);
}

// Starts at 1 because the object itself takes level 0, which gives the same limit as
// ConfigurationPayloadValue::fromJson.
ConfigurationPayload payloadFromJson(const nlohmann::json& j) {
    return objectFromJson(j, 1);
}

nlohmann::json jsonObject(const ConfigurationPayload& payload) {
    // Starting from an explicit object makes an empty payload {} and not null.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : payload) object[key] = value.jsonObject();
    return object;
}

// Searches arrays and objects to the bottom and stops at the first hit; an empty container counts
// as finite.
bool ConfigurationPayloadCodec::containsNonFinite(const nlohmann::json& j) {
    if (j.is_number_float()) return !std::isfinite(j.get<double>());
    if (j.is_structured())
        for (const auto& element : j)
            if (containsNonFinite(element)) return true;
    return false;
}

}  // namespace corvane
