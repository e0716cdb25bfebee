#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "BuildInfo.hpp"
#include "app/AppDelegate.hpp"
#include "app/QtTranslations.hpp"
#include "core/common/ProcessMemory.hpp"
#include "core/localization/LanguagePreferences.hpp"
#include "core/localization/Localized.hpp"
#include "lifecycle/AppEnvironment.hpp"

int main(int argc, char* argv[]) {
    // Before anything is allocated: the autopilot's polls build and drop the same large data for
    // the life of the process.
    corvane::keepFreedHeapMemory();
    // The language chosen in the settings takes effect here, before any text is looked up.
    corvane::LanguagePreferences::applyStoredPreferenceAtStartup();
    corvane::initializeLocalization();
    // Before the environment, whose first load may set a settings file aside: a second launch
    // leaves the settings and the jobs to the running instance and only hands over to it. Also
    // before Qt, whose threads would race the claim's change to the environment.
    auto claim = corvane::AppDelegate::claimSingleInstance();
    if (claim.handedOff) {
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QString::fromUtf8(corvane::build::kVersion.data(),
                                                          static_cast<int>(corvane::build::kVersion.size())));
    corvane::installQtTranslations();
    // A tray application lives on when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    corvane::AppDelegate delegate(corvane::AppEnvironment::shared());
    delegate.adoptSingleInstanceClaim(std::move(claim));
    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    // Quit waits for nothing: a running recording or job is taken up by start-up recovery at
    // the next launch, so the threads still working are not joined.
    std::fflush(nullptr);
    std::_Exit(status);
}
