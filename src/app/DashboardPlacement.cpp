/*
 * Turns a dashboard placement into one line of six comma-separated fields and back, so that it can
 * travel as plain text to another process. Reading is all or nothing: one bad field rejects the
 * whole text, and no half-filled placement comes out.
 */
#include "app/DashboardPlacement.hpp"

#include <charconv>
#include <ranges>
#include <vector>

namespace corvane {

std::string DashboardPlacement::toText() const {
    return std::to_string(geometry.x()) + "," + std::to_string(geometry.y()) + "," +
           std::to_string(geometry.width()) + "," + std::to_string(geometry.height()) + "," +
           std::string(DashboardPanes::rawValue(pane)) + "," +
           std::string(DashboardPanes::rawValue(category));
}

std::optional<DashboardPlacement> DashboardPlacement::fromText(std::string_view text) {
    std::vector<std::string_view> parts;
    for (const auto part : std::views::split(text, ',')) parts.emplace_back(part.begin(), part.end());
    if (parts.size() != 6) return std::nullopt;
    int numbers[4] = {};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::string_view part = parts[k];
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), numbers[k]);
        // from_chars stops at the first character that is no digit, so the end check is what
        // rejects "12px". A minus sign passes: x and y may be negative on a screen left of or
        // above the primary one.
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    }
    const auto pane = DashboardPanes::fromRawValue(parts[4]);
    const auto category = DashboardPanes::categoryFromRawValue(parts[5]);
    if (!pane || !category || numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
    return DashboardPlacement{QRect(numbers[0], numbers[1], numbers[2], numbers[3]), *pane, *category};
}

}  // namespace corvane
