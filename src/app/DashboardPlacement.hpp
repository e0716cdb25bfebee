#pragma once
#include <QRect>
#include <optional>
#include <string>
#include <string_view>

#include "dashboard/DashboardPane.hpp"

namespace corvane {

// Where a dashboard window stood and what it showed: what a relaunch for a language change
// reopens. Its text is "x,y,width,height,pane,tab", with the panes' and tabs' raw values.
struct DashboardPlacement {
    QRect geometry;
    DashboardPane pane = DashboardPane::status;
    SettingsCategory category = SettingsCategory::summary;

    std::string toText() const;
    // Nothing for a text not exactly of that form, or a window of no size.
    static std::optional<DashboardPlacement> fromText(std::string_view text);
};

}  // namespace corvane
