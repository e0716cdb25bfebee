/*
 * Picks this run's interface language, falling back to English, and installs the matching qtbase
 * table from Qt's translations folder.
 */
#include "app/QtTranslations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "core/localization/LanguagePreferences.hpp"

namespace corvane {

bool installQtTranslations() {
    const std::string language = LanguagePreferences::normalizedSupportedLanguageCode(
        LanguagePreferences::processPreferredLanguageIdentifier().value_or("en"));
    if (language == "en") return false;
    // installTranslator() takes no ownership, so the application object as parent keeps the
    // translator alive after this returns.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_") + QString::fromStdString(language), folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace corvane
