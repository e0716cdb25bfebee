#pragma once
#include <memory>

#include "automation/AutomationSourceModule.hpp"

namespace corvane {

class CalDAVCalendarService;

// The registry entry of the calendar autopilot's source. Every source it builds fetches through
// the calendar service it was made with; the autopilot service swaps in one bound to its own.
// Its settings are edited with the dashboard's calendar settings, not in a view of its own.
class CalDAVModule final : public AutomationSourceModule {
  public:
    explicit CalDAVModule(std::shared_ptr<CalDAVCalendarService> calendarService);

    AutomationSourceID id() const override { return AutomationSourceID::calDAV; }
    std::string title() const override { return "CalDAV"; }
    std::string systemImage() const override { return "calendar.badge.clock"; }
    // A fresh entry with the entry type's own defaults (switched on, empty payload); the
    // settings' own default CalDAV entry is made from the CalDAV defaults and is off.
    AutomationSourceConfiguration defaultConfiguration() const override;
    std::shared_ptr<AutomationSource> makeSource(const AutomationRuntimeContext& context) const override;
    std::shared_ptr<AutomationDiagnostics> makeDiagnostics(
        const AutomationDiagnosticsContext& context) const override;

    const std::shared_ptr<CalDAVCalendarService>& calendarService() const { return calendarService_; }

  private:
    std::shared_ptr<CalDAVCalendarService> calendarService_;
};

}  // namespace corvane
