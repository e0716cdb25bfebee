#include <QApplication>

#include "BuildInfo.hpp"
#include "app/TrayShell.hpp"
#include "core/localization/LanguagePreferences.hpp"
#include "core/localization/Localized.hpp"
#include "core/logging/LoggingService.hpp"

int main(int argc, char* argv[]) {
    // The language chosen in the settings takes effect here, before any text is looked up.
    corvane::LanguagePreferences::applyStoredPreferenceAtStartup();
    corvane::initializeLocalization();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QString::fromUtf8(corvane::build::kVersion.data(),
                                                          static_cast<int>(corvane::build::kVersion.size())));
    // A tray application lives on when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    corvane::TrayShell shell;
    shell.show();
    corvane::LoggingService::shared()->log("Corvane started, version " + std::string(corvane::build::kVersion),
                                           corvane::LoggingService::LogLevel::info, "App");
    return QApplication::exec();
}
