#pragma once
#include <optional>
#include <string>

namespace corvane {

// The one-line outcome a dashboard action shows under its button: `text` none clears the line.
struct StatusLine {
    std::optional<std::string> text;
    bool isError = false;

    static StatusLine info(std::string text) { return {std::move(text), false}; }
    static StatusLine error(std::string text) { return {std::move(text), true}; }

    bool operator==(const StatusLine&) const = default;
};

}  // namespace corvane
