#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <chrono>
#include <cstdint>

namespace corvane {

// The dashboard's two shared formats of time.
struct DashboardFormatters {
    DashboardFormatters() = delete;

    // The interface's language in the user's region: month and weekday names match the rest of
    // the window also where the system's locale speaks another language.
    static QLocale interfaceLocale();
    // Medium date and medium time in the user's locale and time zone (the notification rows). A
    // locale that writes the day first keeps to the 24-hour clock beside it.
    static QString timestamp(const QDateTime& dateTime);
    // The same to the minute, for a moment known only to its minute (a meeting folder's name).
    static QString minuteTimestamp(const QDateTime& dateTime);
    // Hours, minutes and seconds with short unit symbols, leading zero units dropped: "1m 5s",
    // "1h 0m 0s", "0s". Fractions are truncated; a negative interval counts as zero.
    static QString duration(double seconds);
    // The long date without the weekday, in the user's locale ("15 December 2026").
    static QString longDate(const QDate& date);
    // A file size in the interface's language, decimal units with one decimal: "37.0 MB" in
    // English, "37,0 МБ" in Russian.
    static QString byteCount(std::int64_t bytes);
    // A moment as a date and time in the local time zone.
    static QDateTime localDateTime(std::chrono::system_clock::time_point at);
};

}  // namespace corvane
