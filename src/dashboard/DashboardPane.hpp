#pragma once
#include <QString>
#include <optional>
#include <span>
#include <string_view>

namespace corvane {

// The dashboard's panes, in the sidebar's order. The raw value is the pane's stable name.
enum class DashboardPane { status, meetings, autopilot, notifications, settings, logs, permissions };

// The tabs of the Settings pane, in the tab strip's order.
enum class SettingsCategory { summary, transcription, calendar, app, automation };

struct DashboardPanes {
    DashboardPanes() = delete;

    static std::span<const DashboardPane> all();
    static std::string_view rawValue(DashboardPane pane);
    // Exactly a raw value, case and all; nothing for any other text.
    static std::optional<DashboardPane> fromRawValue(std::string_view raw);
    // In the interface language.
    static QString title(DashboardPane pane);
    static std::string_view icon(DashboardPane pane);

    static std::span<const SettingsCategory> allCategories();
    static std::string_view rawValue(SettingsCategory category);
    static std::optional<SettingsCategory> categoryFromRawValue(std::string_view raw);
    static QString title(SettingsCategory category);
    static std::string_view icon(SettingsCategory category);
};

}  // namespace corvane
