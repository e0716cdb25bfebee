#pragma once
// Generated calendars for the comparison with libical and for the benchmark: recurring events
// in the forms calendar programs write (DAILY, also on working days; WEEKLY with or without
// BYDAY and WKST; MONTHLY on a day, an nth or last weekday, or the first working day by
// BYSETPOS; YEARLY, also on an nth weekday of a month; each with INTERVAL, and UNTIL or COUNT),
// in zones with and without daylight saving, with EXDATE lists.
#include <date/date.h>
#include <date/tz.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace corvane::test {

class SyntheticCalendar {
  public:
    explicit SyntheticCalendar(unsigned seed) : random_(seed) {}

    // Meeting times stay between 07:00 and 22:00 local time, clear of daylight-saving changes,
    // and each occurrence ends on the day it starts.
    std::string recurringEvent(int index, bool alwaysExclude = false) {
        const auto zone = kZones[below(kZones.size())];
        auto firstDay = date::sys_days(date::year{2024} / 1 / 1) + date::days(below(400));
        const int hour = 7 + static_cast<int>(below(13));
        const int minute = 15 * static_cast<int>(below(4));

        // Each form starts on a day of its own series, as calendar programs write them.
        std::string rule;
        const auto frequency = below(4);
        const auto form = below(4);
        if (frequency == 0) {
            rule = "FREQ=DAILY";
            if (form == 0) {
                rule += ";BYDAY=MO,TU,WE,TH,FR";
                while (date::weekday(firstDay) == date::Saturday || date::weekday(firstDay) == date::Sunday)
                    firstDay += date::days(1);
            }
        }
        if (frequency == 1) {
            rule = "FREQ=WEEKLY";
            if (form < 2) rule += ";BYDAY=" + weekdays(firstDay);
            if (form == 1) rule += ";WKST=SU";
        }
        if (frequency == 2) {
            rule = "FREQ=MONTHLY";
            const date::year_month_day ymd{firstDay};
            const auto monthDay = static_cast<unsigned>(ymd.day());
            const auto length = static_cast<unsigned>((ymd.year() / ymd.month() / date::last).day());
            const auto code = std::string(kCodes[date::weekday(firstDay).c_encoding()]);
            if (form == 1) rule += ";BYDAY=" + std::to_string((monthDay - 1) / 7 + 1) + code;
            if (form == 2) rule += ";BYDAY=-" + std::to_string((length - monthDay) / 7 + 1) + code;
            if (form == 3) {
                // The first working day of each month.
                firstDay = date::sys_days(ymd.year() / ymd.month() / 1);
                while (date::weekday(firstDay) == date::Saturday || date::weekday(firstDay) == date::Sunday)
                    firstDay += date::days(1);
                rule += ";BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1";
            }
        }
        if (frequency == 3) {
            rule = "FREQ=YEARLY";
            if (form >= 2) {
                const date::year_month_day ymd{firstDay};
                const auto monthDay = static_cast<unsigned>(ymd.day());
                rule += ";BYMONTH=" + std::to_string(static_cast<unsigned>(ymd.month())) +
                        ";BYDAY=" + std::to_string((monthDay - 1) / 7 + 1) +
                        std::string(kCodes[date::weekday(firstDay).c_encoding()]);
            }
        }
        const auto start = date::local_seconds(firstDay.time_since_epoch()) + std::chrono::hours(hour) +
                           std::chrono::minutes(minute);
        const auto end = start + std::chrono::minutes(15 + 15 * below(7));
        if (below(3) != 0) rule += ";INTERVAL=" + std::to_string(1 + below(4));
        if (below(4) == 0) {
            rule += ";COUNT=" + std::to_string(1 + below(30));
        } else if (below(2) == 0) {
            // The end of a local day, written in UTC, as calendar programs write UNTIL.
            const auto lastDay = firstDay + date::days(below(200));
            const auto lastLocal =
                date::local_seconds(lastDay.time_since_epoch()) + std::chrono::seconds(86'399);
            rule += ";UNTIL=" + utcStamp(toSys(zone, lastLocal));
        }

        std::string text = "BEGIN:VEVENT\r\nUID:generated-" + std::to_string(index) + "\r\n";
        text += "DTSTART" + timeProperty(zone, start) + "\r\n";
        text += "DTEND" + timeProperty(zone, end) + "\r\n";
        text += "RRULE:" + rule + "\r\n";
        lastZone_ = zone;
        lastStart_ = start;
        lastIndex_ = index;
        if (alwaysExclude || below(3) == 0) {
            // Days that may or may not be occurrences, at the meeting's time.
            std::string list;
            for (unsigned i = 0, count = 1 + below(3); i < count; ++i) {
                const auto day = start + date::days(below(90));
                list += (list.empty() ? "" : ",") + localStamp(day, zone == nullptr);
            }
            text += "EXDATE" + (zone ? ";TZID=" + std::string(zone) + ":" : std::string(":")) + list + "\r\n";
        }
        text += "SUMMARY:Generated meeting " + std::to_string(index) + "\r\n";
        text += "DESCRIPTION:Agenda and notes\\, see https://meet.example.com/room-" + std::to_string(index) +
                "\r\nATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@example.com\r\n"
                "ORGANIZER;CN=Bob:mailto:bob@example.com\r\nEND:VEVENT\r\n";
        return text;
    }

    // Moves the first occurrence of the last recurring event by an hour.
    std::string overrideOfLast() const {
        const auto moved = lastStart_ + std::chrono::hours(1);
        return "BEGIN:VEVENT\r\nUID:generated-" + std::to_string(lastIndex_) + "\r\nRECURRENCE-ID" +
               timeProperty(lastZone_, lastStart_) + "\r\nDTSTART" + timeProperty(lastZone_, moved) +
               "\r\nDTEND" + timeProperty(lastZone_, moved + std::chrono::minutes(30)) +
               "\r\nSUMMARY:Moved meeting\r\nEND:VEVENT\r\n";
    }

    // A one-off meeting somewhere in the same fifteen months.
    std::string singleEvent(int index) {
        const auto zone = kZones[below(kZones.size())];
        const auto day = date::sys_days(date::year{2024} / 1 / 1) + date::days(below(400));
        const auto start = date::local_seconds(day.time_since_epoch()) + std::chrono::hours(7 + below(13)) +
                           std::chrono::minutes(15 * below(4));
        return "BEGIN:VEVENT\r\nUID:single-" + std::to_string(index) + "\r\nDTSTART" +
               timeProperty(zone, start) + "\r\nDTEND" +
               timeProperty(zone, start + std::chrono::minutes(30 + 30 * below(3))) +
               "\r\nSUMMARY:One-off meeting " + std::to_string(index) + "\r\nLOCATION:Room " +
               std::to_string(below(20)) + "\r\nDESCRIPTION:Dial in at https://zoom.us/j/" +
               std::to_string(100000 + index) +
               "\\n\\nNotes follow.\r\nATTENDEE;CN=Ann;RSVP=TRUE:mailto:ann@example.com\r\n"
               "ATTENDEE;CN=Carl:mailto:carl@example.com\r\nORGANIZER;CN=Bob:mailto:bob@example.com\r\nEND:"
               "VEVENT\r\n";
    }

    unsigned below(std::size_t bound) {
        return std::uniform_int_distribution<unsigned>(0, bound - 1)(random_);
    }

    static std::string utcStamp(date::sys_seconds instant) { return date::format("%Y%m%dT%H%M%SZ", instant); }

  private:
    // A null zone stands for times written in UTC.
    static constexpr std::array<const char*, 6> kZones = {"Europe/Berlin",     "America/New_York",
                                                          "Australia/Sydney",  "Asia/Kolkata",
                                                          "America/Sao_Paulo", nullptr};

    static date::sys_seconds toSys(const char* zone, date::local_seconds local) {
        if (!zone) return date::sys_seconds(local.time_since_epoch());
        return date::locate_zone(zone)->to_sys(local, date::choose::earliest);
    }

    static std::string localStamp(date::local_seconds local, bool utc) {
        return date::format("%Y%m%dT%H%M%S", local) + (utc ? "Z" : "");
    }

    static std::string timeProperty(const char* zone, date::local_seconds local) {
        if (!zone) return ":" + localStamp(local, true);
        return ";TZID=" + std::string(zone) + ":" + localStamp(local, false);
    }

    static constexpr std::array<std::string_view, 7> kCodes = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

    // The start's own weekday and up to two others.
    std::string weekdays(date::sys_days firstDay) {
        const unsigned own = date::weekday(firstDay).c_encoding();
        unsigned mask = 1U << own;
        for (unsigned i = 0, extra = below(3); i < extra; ++i) mask |= 1U << below(7);
        std::string list;
        for (unsigned day = 0; day < 7; ++day) {
            if (mask & (1U << day)) list += (list.empty() ? "" : ",") + std::string(kCodes[day]);
        }
        return list;
    }

    std::mt19937 random_;
    const char* lastZone_ = nullptr;
    date::local_seconds lastStart_{};
    int lastIndex_ = 0;
};

}  // namespace corvane::test
