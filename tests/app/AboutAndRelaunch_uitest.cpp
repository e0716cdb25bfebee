// The About window and the language relaunch prompt, opened as the menu and the settings open them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AboutWindowController.hpp"
#include "app/AppRelaunchPrompt.hpp"
#include "app/DashboardPlacement.hpp"
#include "core/localization/LanguagePreferences.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/ProductWebsite.hpp"

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

TEST(AboutWindow, ShowsTheMarkNameVersionAndWebsiteInOneWindow) {
    AboutWindowController& about = AboutWindowController::shared();
    about.show();
    QWidget* window = about.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "About Corvane");

    QStringList texts;
    QLabel* link = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        texts << label->text();
        if (label->textFormat() == Qt::RichText) link = label;
    }
    EXPECT_TRUE(texts.contains("Corvane"));
    EXPECT_TRUE(texts.contains("Version 0.1.0"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->openExternalLinks());
    EXPECT_TRUE(link->text().contains(QStringLiteral("href=\"%1\"").arg(ProductWebsite::url())));
    EXPECT_TRUE(link->text().contains(ProductWebsite::label()));

    // The application's orange mark, with its white dot in the middle.
    auto* icon = window->findChild<QLabel*>(QStringLiteral("appIcon"));
    ASSERT_NE(icon, nullptr);
    const QImage mark = icon->pixmap().toImage();
    ASSERT_FALSE(mark.isNull());
    EXPECT_EQ(mark.pixelColor(mark.width() / 8, mark.height() / 2).rgb(), CVDesign::accent().rgb());
    EXPECT_EQ(mark.pixelColor(mark.width() / 2, mark.height() / 2).rgb(), CVDesign::white().rgb());

    // Closing hides it; the next show brings the same window back.
    window->close();
    EXPECT_FALSE(window->isVisible());
    about.show();
    EXPECT_EQ(about.window(), window);
    EXPECT_TRUE(window->isVisible());
    window->close();

    // Escape closes it too.
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// The window opens centred on the dashboard, or on the screen without one, and whole on the
// screen: left to the window manager it once opened partly off the screen.
TEST(AboutWindow, OpensCentredOnTheDashboardOrTheScreen) {
    AboutWindowController& about = AboutWindowController::shared();
    about.window()->close();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    QWidget dashboard;
    dashboard.setGeometry(QRect(screen.left() + 60, screen.top() + 50, 500, 400));
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    about.show(&dashboard);
    QCoreApplication::processEvents();
    const QPoint centre = about.window()->frameGeometry().center();
    EXPECT_LE((centre - dashboard.frameGeometry().center()).manhattanLength(), 2)
        << centre.x() << "," << centre.y();
    EXPECT_TRUE(screen.contains(about.window()->frameGeometry()));

    // Shown again while open, it stays where the user may have moved it.
    about.window()->move(about.window()->pos() + QPoint(7, 5));
    const QPoint moved = about.window()->pos();
    about.show(&dashboard);
    EXPECT_EQ(about.window()->pos(), moved);
    about.window()->close();

    // The dashboard half off the screen: centred on it as far as the screen allows.
    dashboard.move(screen.right() - 100, screen.top() + 50);
    about.show(&dashboard);
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen.contains(about.window()->frameGeometry()));
    about.window()->close();

    dashboard.hide();
    about.show(&dashboard);
    QCoreApplication::processEvents();
    EXPECT_LE((about.window()->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    about.window()->close();
    about.show();
    QCoreApplication::processEvents();
    EXPECT_LE((about.window()->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    about.window()->close();
}

TEST(AppRelaunchPrompt, AsksToRestartAndLaterLeavesTheAppRunning) {
    QString text, informative;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        informative = box->informativeText();
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "Later") button->click();
    });
    int later = 0;
    AppRelaunchPrompt::offerForLanguageChange([&] { ++later; });
    EXPECT_EQ(text, "Restart Corvane?");
    EXPECT_EQ(informative, "The language change will apply after restarting the app.");
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Later", "Restart Now"}));
    EXPECT_EQ(later, 1);
}

// Asked from the dashboard that saved the language, the question stands over its middle, not the
// screen's.
TEST(AppRelaunchPrompt, TheQuestionIsCentredOnTheDashboard) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget dashboard;
    dashboard.setGeometry(QRect(screen.left() + 60, screen.top() + 50, 500, 400));
    dashboard.show();
    dashboard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dashboard));
    QPoint centre;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        centre = box->frameGeometry().center();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "Later") button->click();
    });
    AppRelaunchPrompt::offerForLanguageChange();
    EXPECT_LE((centre - dashboard.frameGeometry().center()).manhattanLength(), 12)
        << centre.x() << "," << centre.y();
}

// The relaunch starts the program in a session of its own, marked as a relaunch, with the
// system's language: this run's stored choice overrides LANGUAGE here, and the new process reads
// the choice afresh from the preference file.
TEST(AppRelaunchPrompt, TheRelaunchStartsTheProgramInASessionOfItsOwnMarkedAsARelaunch) {
    test::TempDir folder;
    const fs::path seen = folder.path() / "seen";
    const fs::path program = folder.path() / "program";
    std::ofstream(program)
        << "#!/bin/sh\n{ echo \"relaunch=$CORVANE_RELAUNCH\"; echo "
           "\"dashboard=$CORVANE_RELAUNCH_DASHBOARD\"; echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\"; "
           "echo \"language=$LANGUAGE\"; } > '"
        << seen.string() << ".tmp' && mv '" << seen.string() << ".tmp' '" << seen.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    test::ScopedEnvironment environment;
    environment.set("CORVANE_RELAUNCH", "0");
    environment.set("CORVANE_RELAUNCH_DASHBOARD", "1,2,900,580,logs,app");
    environment.set("LANGUAGE", "de");
    LanguagePreferences::apply("ru");
    LanguagePreferences::applyStoredPreferenceAtStartup();
    ASSERT_STREQ(std::getenv("LANGUAGE"), "ru") << "this run's language is the stored choice";
    // The new process's environment is its own: changing ours would race every thread that
    // reads it (Qt's, the audio library's).
    const auto ownEnvironment = [] {
        std::set<std::string> entries;
        for (char** entry = environ; entry && *entry; ++entry) entries.emplace(*entry);
        return entries;
    };
    const auto before = ownEnvironment();
    const auto pid = AppRelaunchPrompt::startRelaunch(program);
    const auto after = ownEnvironment();
    LanguagePreferences::apply("system");
    std::vector<std::string> changed;  // names only: values may be secrets
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(changed));
    for (auto& entry : changed) entry = entry.substr(0, entry.find('='));
    EXPECT_TRUE(changed.empty()) << ::testing::PrintToString(changed);
    ASSERT_TRUE(pid.has_value());
    for (int wait = 0; wait < 500 && !fs::exists(seen); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(seen);
    std::stringstream lines;
    lines << in.rdbuf();
    const std::string report = lines.str();
    EXPECT_NE(report.find("relaunch=1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("dashboard=\n"), std::string::npos)
        << "an old placement is not handed on: " << report;
    // Its own session: the session id is its own process id.
    EXPECT_NE(report.find("sid=" + std::to_string(*pid)), std::string::npos) << report;
    EXPECT_NE(report.find("language=de\n"), std::string::npos) << report;
    EXPECT_EQ(AppRelaunchPrompt::startRelaunch({}), std::nullopt);
}

// The relaunch hands on where the open dashboard stands, in a text the new instance reads back.
TEST(AppRelaunchPrompt, TheRelaunchHandsOnWhereTheDashboardStood) {
    test::TempDir folder;
    const fs::path seen = folder.path() / "seen";
    const fs::path program = folder.path() / "program";
    std::ofstream(program) << "#!/bin/sh\necho \"$CORVANE_RELAUNCH_DASHBOARD\" > '" << seen.string()
                           << ".tmp' && mv '" << seen.string() << ".tmp' '" << seen.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    const DashboardPlacement placement{QRect(-20, 35, 1000, 700), DashboardPane::settings,
                                       SettingsCategory::app};
    ASSERT_TRUE(AppRelaunchPrompt::startRelaunch(program, placement.toText()).has_value());
    for (int wait = 0; wait < 500 && !fs::exists(seen); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string handed;
    std::getline(std::ifstream(seen), handed);
    const auto back = DashboardPlacement::fromText(handed);
    ASSERT_TRUE(back.has_value()) << handed;
    EXPECT_EQ(back->geometry, placement.geometry);
    EXPECT_EQ(back->pane, placement.pane);
    EXPECT_EQ(back->category, placement.category);

    for (const char* unreadable :
         {"", "40,30,1000,640,settings", "40,30,1000,640,settings,app,x", "40,30,0,640,settings,app",
          "4x,30,1000,640,settings,app", "40,30,1000,640,Settings,app", "40,30,1000,640,settings,",
          " 40,30,1000,640,logs,app"})
        EXPECT_FALSE(DashboardPlacement::fromText(unreadable).has_value()) << unreadable;
}

}  // namespace
}  // namespace corvane
