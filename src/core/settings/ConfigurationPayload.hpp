#pragma once
// The open JSON value that every configurable entry (provider, source, rule) carries as its
// `payload`: a kind's own settings live in it, so the settings file stays readable when a
// kind gains or loses fields.
#include <cmath>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

class ConfigurationPayloadValue;
using ConfigurationPayload = std::map<std::string, ConfigurationPayloadValue>;

class ConfigurationPayloadValue {
  public:
    using Object = ConfigurationPayload;
    using Array = std::vector<ConfigurationPayloadValue>;
    using Storage = std::variant<std::string, std::int64_t, double, bool, Object, Array, std::nullptr_t>;

    ConfigurationPayloadValue() : storage_(nullptr) {}
    ConfigurationPayloadValue(std::string v) : storage_(std::move(v)) {}
    ConfigurationPayloadValue(const char* v) : storage_(std::string(v)) {}
    ConfigurationPayloadValue(std::int64_t v) : storage_(v) {}
    ConfigurationPayloadValue(int v) : storage_(std::int64_t{v}) {}
    ConfigurationPayloadValue(double v) : storage_(v) {}
    ConfigurationPayloadValue(bool v) : storage_(v) {}
    ConfigurationPayloadValue(Object v) : storage_(std::move(v)) {}
    ConfigurationPayloadValue(Array v) : storage_(std::move(v)) {}
    ConfigurationPayloadValue(std::nullptr_t) : storage_(nullptr) {}

    const Storage& storage() const { return storage_; }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(storage_);
    }
    template <typename T>
    const T& as() const {
        return std::get<T>(storage_);
    }

    // Same case and equal contents; int 1 is not double 1.0, and NaN equals nothing.
    friend bool operator==(const ConfigurationPayloadValue& a, const ConfigurationPayloadValue& b);

    // Reads one JSON value: null, bool, whole number in int64 range, other number, string, array, object.
    static ConfigurationPayloadValue fromJson(const nlohmann::json& j);
    // The plain JSON value, without any case tag (also the `jsonObject` form for responses).
    nlohmann::json jsonObject() const;

  private:
    Storage storage_;
};

// Throws JsonDecodeError when the JSON is not an object.
ConfigurationPayload payloadFromJson(const nlohmann::json& j);
nlohmann::json jsonObject(const ConfigurationPayload& payload);

// Typed configurations pass through JSON text into and out of the open payload, so the
// payload's keys are exactly the record's JSON keys and nothing is mapped by hand.
namespace ConfigurationPayloadCodec {

bool containsNonFinite(const nlohmann::json& j);

// The record read from the payload, or none when it cannot be read. A payload built in memory
// may hold a non-finite number, which no JSON writer accepts (the library would quietly write
// null and let the record keep a default for that member).
template <typename T>
std::optional<T> tryDecode(const ConfigurationPayload& payload) {
    try {
        const nlohmann::json j = jsonObject(payload);
        if (containsNonFinite(j)) return std::nullopt;
        return nlohmann::json::parse(j.dump()).get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The same, or `fallback` whole when it cannot be read.
template <typename T>
T decode(const ConfigurationPayload& payload, const T& fallback) {
    auto record = tryDecode<T>(payload);
    return record ? std::move(*record) : fallback;
}

// The record as a payload; the empty payload when it is not a JSON object or holds a
// non-finite number, which no JSON writer accepts.
template <typename T>
ConfigurationPayload encode(const T& record) {
    try {
        const nlohmann::json j = record;
        if (!j.is_object() || containsNonFinite(j)) return {};
        return payloadFromJson(nlohmann::json::parse(j.dump()));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace ConfigurationPayloadCodec
}  // namespace corvane
