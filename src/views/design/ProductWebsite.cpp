/*
 * Picks one of two site addresses by interface language; the label is cut from that same address,
 * so the two agree.
 */
#include "views/design/ProductWebsite.hpp"

#include <QLocale>
#include <QUrl>

#include "core/localization/LanguagePreferences.hpp"

namespace corvane {

bool ProductWebsite::isRussian() {
    if (const auto language = LanguagePreferences::processPreferredLanguageIdentifier())
        return language->starts_with("ru");
    // A name such as "ru_RU" is cut at the underscore, leaving "ru".
    const QString code = QLocale().name().section(QLatin1Char('_'), 0, 0);
    return (code.isEmpty() ? QStringLiteral("en") : code).startsWith(QStringLiteral("ru"));
}

QString ProductWebsite::url() {
    return QString::fromLatin1(isRussian() ? russianWebsite : defaultWebsite);
}

QString ProductWebsite::label() {
    return QUrl(url()).host();
}

}  // namespace corvane
