#pragma once
#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "dashboard/AutopilotScheduleEvent.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

// Today's calendar events on a one-day timeline, each marked Now, Done or Upcoming. The view keeps
// its own clock, advanced as each minute of the wall clock begins, so the time shown is never a
// minute behind and rows change state and the day turns over on that minute's boundary.
class AutopilotDayScheduleView : public QWidget {
    Q_OBJECT

  public:
    enum class TimeState { current, past, upcoming };

    static constexpr int rowHeight = 54;
    static constexpr int rowSpacing = 6;
    static constexpr int maximumListHeight = 340;
    static constexpr int emptyMinimumHeight = 220;

    explicit AutopilotDayScheduleView(std::vector<AutopilotScheduleEvent> events = {},
                                      QWidget* parent = nullptr);

    void setEvents(std::vector<AutopilotScheduleEvent> events);
    // What the clock reads now; the timer sets it on every tick.
    void setNow(const QDateTime& now);
    const QDateTime& now() const { return now_; }

    // The events that start or end on the day of `now` (local time), by start time, stable.
    static std::vector<AutopilotScheduleEvent> todayEvents(const std::vector<AutopilotScheduleEvent>& events,
                                                           const QDateTime& now);
    static int scheduleListHeight(int rowCount);
    static TimeState timeState(const AutopilotScheduleEvent& event, const QDateTime& now);
    // "3 participants", or the Russian plural form when the first preferred language is Russian.
    static QString participantCountText(int count, const QString& firstPreferredLanguage);
    static QString participantCountText(int count);
    static QString badgeText(TimeState state);
    // From `now` to the start of the next minute, 1 to 60,000 ms: when the clock ticks next.
    static int millisecondsToNextMinute(const QDateTime& now);

    QLabel* dayLabel() const { return day_; }
    QLabel* weekdayLabel() const { return weekday_; }
    QLabel* clockLabel() const { return clock_; }
    QLabel* allDayLabel() const { return allDay_; }
    // The list of rows; hidden while there are no events today.
    QScrollArea* list() const { return list_; }
    QWidget* emptyView() const { return empty_; }
    // The rows, in order (objectName "scheduleRow"; each has a "badge" and a "participants" label).
    QList<QWidget*> rows() const;
    const QTimer& timer() const { return timer_; }

  private:
    void rebuild();
    void tick();

    std::vector<AutopilotScheduleEvent> events_;
    QDateTime now_;
    QTimer timer_;
    QLabel* day_;
    QLabel* weekday_;
    QLabel* clock_;
    QLabel* allDay_;
    QScrollArea* list_;
    QWidget* listContent_;
    QVBoxLayout* rowsLayout_;
    QWidget* empty_;
};

}  // namespace corvane
