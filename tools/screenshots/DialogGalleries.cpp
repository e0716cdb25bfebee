// The application's question boxes and the config file dialog, as the user meets them.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "Galleries.hpp"
#include "app/AppRelaunchPrompt.hpp"
#include "app/DashboardWindowController.hpp"
#include "app/DesktopPorts.hpp"
#include "app/QtTranslations.hpp"
#include "core/localization/Localized.hpp"
#include "views/components/MessageBoxWidth.hpp"
#include "views/settings/AppSettingsGroup.hpp"

namespace corvane::screenshots {
namespace {

// Qt's own button texts in the interface's language, and the question boxes' width, as the
// dashboard sets them up.
void asTheDashboardDoes() {
    static const bool installed = [] {
        installQtTranslations();
        MessageBoxWidth::install();
        return true;
    }();
    (void)installed;
}

}  // namespace

std::unique_ptr<QWidget> makeUnsavedSettingsQuestion() {
    asTheDashboardDoes();
    return DashboardWindowController::unsavedSettingsQuestion(nullptr);
}

// Two fields changed on both sides, named as the settings name them.
std::unique_ptr<QWidget> makeSaveConflictQuestion() {
    asTheDashboardDoes();
    const std::string fields = localized("Speaker context") + ", " + localized("Automatic summary");
    return MessageBoxSaveConflictQuestion::box(fields, nullptr);
}

std::unique_ptr<QWidget> makeRestartQuestion() {
    asTheDashboardDoes();
    return AppRelaunchPrompt::languageChangeQuestion();
}

// The load dialog over a folder of the private home with a folder and two configs of fixed dates.
std::unique_ptr<QWidget> makeConfigFileDialog() {
    asTheDashboardDoes();
    const QDir folder(QDir::home().filePath(QStringLiteral("configs")));
    QDir().mkpath(folder.filePath(QStringLiteral("meetings")));
    const QDateTime stamp(QDate(2026, 12, 16), QTime(9, 30), Qt::UTC);
    for (const char* name : {"corvane-config.json", "corvane-config-before-the-move.json"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        std::ofstream(path.toStdString()) << "{\"application\": {}}";
        QFile file(path);
        if (file.open(QIODevice::ReadWrite)) file.setFileTime(stamp, QFileDevice::FileModificationTime);
    }
    // The folder's date too, so the picture is the same at every run.
    std::error_code ignored;
    std::filesystem::last_write_time(
        folder.filePath(QStringLiteral("meetings")).toStdString(),
        std::filesystem::file_time_type::clock::now() -
            std::chrono::seconds(QDateTime::currentSecsSinceEpoch() - stamp.toSecsSinceEpoch()),
        ignored);
    auto dialog = std::make_unique<QFileDialog>();
    AppSettingsGroup::setUpFileDialog(*dialog, AppSettingsGroup::FileChoice::load);
    dialog->setDirectory(folder);
    return dialog;
}

}  // namespace corvane::screenshots
