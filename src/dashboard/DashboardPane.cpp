/*
 * Maps panes and settings tabs to their raw name, title and icon, and raw names back to values.
 * Two constant tables hold the texts: a value finds its row by position, a raw name by a linear
 * search. Titles pass through localization, while raw names and icon names go out as stored. Two
 * further arrays give the order in which callers list the values.
 */
#include "dashboard/DashboardPane.hpp"

#include <array>

#include "core/localization/Localized.hpp"

namespace corvane {
namespace {

template <typename Value>
struct Entry {
    Value value;
    std::string_view raw;
    // Kept in English and translated at each title() call, so the tables can be constexpr.
    const char* title;
    std::string_view icon;
};

// Row order must match the enum's declaration, since entry() uses the enum's number as the index:
// autopilot is 2 and reads kPanes[2]. A row out of place would give another pane's texts without a
// compile error.
constexpr std::array<Entry<DashboardPane>, 7> kPanes{{
    {DashboardPane::status, "status", "Status", "waveform.path.ecg"},
    {DashboardPane::meetings, "meetings", "Meetings", "list.bullet.rectangle"},
    {DashboardPane::autopilot, "autopilot", "Autopilot", "calendar.badge.clock"},
    {DashboardPane::notifications, "notifications", "Notifications", "bell.badge"},
    {DashboardPane::settings, "settings", "Settings", "gearshape"},
    {DashboardPane::logs, "logs", "Logs", "terminal"},
    {DashboardPane::permissions, "permissions", "Permissions", "lock.shield"},
}};

constexpr std::array<Entry<SettingsCategory>, 5> kCategories{{
    {SettingsCategory::summary, "summary", "Summary", "doc.text"},
    {SettingsCategory::transcription, "transcription", "Transcription", "waveform"},
    {SettingsCategory::calendar, "calendar", "Calendar", "calendar.badge.clock"},
    {SettingsCategory::app, "app", "App", "app.badge"},
    {SettingsCategory::automation, "automation", "Automation", "bolt.badge.automatic"},
}};

// Static storage, so the span all() returns stays valid for the whole run. Lookups do not use this
// order, only listings do.
constexpr std::array<DashboardPane, 7> kPaneOrder{
    DashboardPane::status,   DashboardPane::meetings, DashboardPane::autopilot,  DashboardPane::notifications,
    DashboardPane::settings, DashboardPane::logs,     DashboardPane::permissions};
constexpr std::array<SettingsCategory, 5> kCategoryOrder{
    SettingsCategory::summary, SettingsCategory::transcription, SettingsCategory::calendar,
    SettingsCategory::app, SettingsCategory::automation};

// The English wording in the interface language.
QString translated(const char* english) {
    return QString::fromStdString(localized(english));
}

template <typename Value, std::size_t N>
const Entry<Value>& entry(const std::array<Entry<Value>, N>& table, Value value) {
    // The index is unchecked, so value must be one of the declared enumerators.
    return table[static_cast<std::size_t>(value)];
}

template <typename Value, std::size_t N>
std::optional<Value> find(const std::array<Entry<Value>, N>& table, std::string_view raw) {
    // The value is taken from the row itself, so this direction does not depend on row order.
    // "status" gives DashboardPane::status, while the title "Status" gives nothing.
    for (const auto& item : table)
        if (item.raw == raw) return item.value;
    return std::nullopt;
}

}  // namespace

std::span<const DashboardPane> DashboardPanes::all() {
    return kPaneOrder;
}

std::string_view DashboardPanes::rawValue(DashboardPane pane) {
    return entry(kPanes, pane).raw;
}

std::optional<DashboardPane> DashboardPanes::fromRawValue(std::string_view raw) {
    return find(kPanes, raw);
}

QString DashboardPanes::title(DashboardPane pane) {
    return translated(entry(kPanes, pane).title);
}

std::string_view DashboardPanes::icon(DashboardPane pane) {
    return entry(kPanes, pane).icon;
}

std::span<const SettingsCategory> DashboardPanes::allCategories() {
    return kCategoryOrder;
}

std::string_view DashboardPanes::rawValue(SettingsCategory category) {
    return entry(kCategories, category).raw;
}

std::optional<SettingsCategory> DashboardPanes::categoryFromRawValue(std::string_view raw) {
    return find(kCategories, raw);
}

QString DashboardPanes::title(SettingsCategory category) {
    return translated(entry(kCategories, category).title);
}

std::string_view DashboardPanes::icon(SettingsCategory category) {
    return entry(kCategories, category).icon;
}

}  // namespace corvane
