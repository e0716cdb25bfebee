#pragma once
// Enums whose text is their stored form: one table per enum serves the text, the parse and
// the JSON codec, so the three cannot disagree.
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/common/JsonRead.hpp"

namespace corvane::enum_text {

template <typename E, std::size_t N>
using Table = std::array<std::pair<E, std::string_view>, N>;

// The text of `value`; the first row's text for a value outside the table.
template <typename E, std::size_t N>
std::string_view toText(const Table<E, N>& table, E value) {
    for (const auto& [candidate, text] : table)
        if (candidate == value) return text;
    return table.front().second;
}

// Exact, case-sensitive match.
template <typename E, std::size_t N>
std::optional<E> fromText(const Table<E, N>& table, std::string_view text) {
    for (const auto& [candidate, candidateText] : table)
        if (candidateText == text) return candidate;
    return std::nullopt;
}

// Any text but a known one fails the read, naming `what` ("unknown <what> \"text\"").
template <typename E, std::size_t N>
E fromJson(const Table<E, N>& table, const nlohmann::json& j, std::string_view what) {
    const auto text = json_read::readValue<std::string>(j);
    const auto parsed = fromText(table, text);
    if (!parsed) throw JsonDecodeError("unknown " + std::string(what) + " \"" + text + "\"");
    return *parsed;
}

}  // namespace corvane::enum_text
