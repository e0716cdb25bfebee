#include "views/design/DashboardFormatters.hpp"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <cstdint>

#include "core/localization/LanguagePreferences.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {
namespace {

// The key is the English form, "%dh"; a language may put a space before its symbol.
QString unit(std::int64_t value, const char* pattern) {
    return text(pattern).replace(QLatin1String("%d"), QString::number(value));
}

QString longDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("dddd[,\\s]*")));
    return format.trimmed();
}

// The locale's long date without the weekday and with the month spelt short, and its time with
// seconds but no zone: what a medium style reads like ("Dec 15, 2026, 6:06:31 AM" in English).
QString mediumDateFormat(const QLocale& locale) {
    return longDateFormat(locale).replace(QLatin1String("MMMM"), QLatin1String("MMM"));
}

// The locale's time without its zone.
QString timeFormat(const QLocale& locale, QLocale::FormatType type) {
    QString format = locale.timeFormat(type);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

// The locale's time with seconds, or its short time without them; the 24-hour clock after a date
// that puts the day first, where a 12-hour one would mix two conventions in one text
// ("15/12/2026, 9:05:07 pm").
QString mediumTimeFormat(const QLocale& locale, const QString& dateFormat, bool seconds = true) {
    const QString format = timeFormat(locale, seconds ? QLocale::LongFormat : QLocale::ShortFormat);
    const bool twelveHour = format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
    const qsizetype day = dateFormat.indexOf(QLatin1Char('d'));
    const qsizetype month = dateFormat.indexOf(QLatin1Char('M'));
    const bool dayFirst = day >= 0 && month >= 0 && day < month;
    if (twelveHour && dayFirst) return seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    return format;
}

QString mediumTimestamp(const QDateTime& dateTime, bool seconds) {
    const QLocale locale = DashboardFormatters::interfaceLocale();
    const QDateTime local = dateTime.toLocalTime();
    const QString dateFormat = mediumDateFormat(locale);
    return locale.toString(local.date(), dateFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), mediumTimeFormat(locale, dateFormat, seconds));
}

}  // namespace

QLocale DashboardFormatters::interfaceLocale() {
    // Built from the language and the region, never the system's own object: that one may take
    // its name from LANGUAGE while it formats dates by LC_TIME, in another language.
    const QLocale user;
    const std::string code = LanguagePreferences::normalizedSupportedLanguageCode(
        LanguagePreferences::processPreferredLanguageIdentifier().value_or(user.name().toStdString()));
    return QLocale(code == "ru" ? QLocale::Russian : QLocale::English, user.territory());
}

QString DashboardFormatters::byteCount(std::int64_t bytes) {
    return interfaceLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString DashboardFormatters::timestamp(const QDateTime& dateTime) {
    return mediumTimestamp(dateTime, true);
}

QString DashboardFormatters::minuteTimestamp(const QDateTime& dateTime) {
    return mediumTimestamp(dateTime, false);
}

QString DashboardFormatters::duration(double seconds) {
    const auto total = std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total / 60 % 60;
    const std::int64_t rest = total % 60;
    if (hours > 0)
        return unit(hours, "%dh") + QLatin1Char(' ') + unit(minutes, "%dm") + QLatin1Char(' ') +
               unit(rest, "%ds");
    if (minutes > 0) return unit(minutes, "%dm") + QLatin1Char(' ') + unit(rest, "%ds");
    return unit(rest, "%ds");
}

QString DashboardFormatters::longDate(const QDate& date) {
    const QLocale locale = interfaceLocale();
    return locale.toString(date, longDateFormat(locale));
}

QDateTime DashboardFormatters::localDateTime(std::chrono::system_clock::time_point at) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

}  // namespace corvane
