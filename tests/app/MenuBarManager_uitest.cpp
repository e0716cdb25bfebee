/*
 * Checks what the tray icon, its tooltip and its menu show for a given MenuBarContext: the app
 * state, the session and the flags about devices and audio. Many tests hand a context to
 * MenuBarManager's static methods and compare texts, flags or pixels. Others install a manager,
 * click its icon and send it new contexts, expecting the same menu to change in place. A recording
 * target takes the place of the application and notes the calls. The gettext catalogue and the
 * icon theme are process-wide, so tests that change them reset them at their end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>

#include "app/MenuBarManager.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

// GNU gettext's change counter. The tests raise it after each change of LANGUAGE, because gettext
// otherwise may go on using the catalogue it has cached.
extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Initializing this constant registers the environment before the tests start; GoogleTest owns and
// deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Records which action each item calls.
class RecordingTarget : public MenuActionTarget {
  public:
    void startRecording() override { calls.push_back("startRecording"); }
    void stopRecording() override { calls.push_back("stopRecording"); }
    void forceStopCurrentRecording() override { calls.push_back("forceStopCurrentRecording"); }
    void toggleMicrophonePause() override { calls.push_back("toggleMicrophonePause"); }
    void disableAutoStopForCurrentMeeting() override { calls.push_back("disableAutoStopForCurrentMeeting"); }
    void openDashboard() override { calls.push_back("openDashboard"); }
    void openTodayFolder() override { calls.push_back("openTodayFolder"); }
    void openLogs() override { calls.push_back("openLogs"); }
    void openAbout() override { calls.push_back("openAbout"); }
    void quit() override { calls.push_back("quit"); }
    // Kept in call order and never cleared, so a test that expects an exact list needs a target of
    // its own.
    std::vector<std::string> calls;
};

// The source decides whether the menu has its meeting items: "calendar" brings them, "manual" does
// not. The percent sign in the title would come out damaged if the title were ever used as a
// format string.
RecordingSession session(const std::string& source, bool paused = false, bool autoStopDisabled = false) {
    RecordingSession s;
    s.jobId = "abc";
    s.source = source;
    s.title = "Weekly 100% sync";
    s.microphonePaused = paused;
    s.autoStopDisabled = autoStopDisabled;
    return s;
}

// "title:on" or "title:off" for each item shown, "-" for a separator.
std::vector<std::string> describe(QMenu& menu) {
    // Hidden items are left out, so to the table a hidden item and an absent one are the same.
    std::vector<std::string> items;
    for (QAction* action : menu.actions())
        if (action->isVisible())
            items.push_back(action->isSeparator()
                                ? "-"
                                : action->text().toStdString() + (action->isEnabled() ? ":on" : ":off"));
    return items;
}

// Appends the part of the menu that is the same in every situation, so the cases spell out just
// what varies. Four items given become eleven entries: the four, a separator, four items, a
// separator and Quit.
std::vector<std::string> with(std::vector<std::string> head) {
    for (const char* item : {"-", "Open Dashboard:on", "Open Today Folder:on", "Open Logs:on",
                             "About Corvane:on", "-", "Quit:on"})
        head.emplace_back(item);
    return head;
}

// `name` becomes part of the test's name, so it must be unique in the table and hold nothing but
// letters, digits and underscores.
struct MenuCase {
    const char* name;
    MenuBarContext context;
    std::vector<std::string> items;
};

class MenuTable : public ::testing::TestWithParam<MenuCase> {};

// A new menu, and one made for another context and changed in place, show the same.
TEST_P(MenuTable, ItemsTitlesAndEnabledFlagsFollowTheContext) {
    RecordingTarget target;
    auto menu = MenuBarManager::makeMenu(GetParam().context, target);
    EXPECT_THAT(describe(*menu), ElementsAreArray(GetParam().items));
    // The two starting points are the barest menu and the fullest one, a paused calendar
    // recording. Updating from the first shows that items appear when needed; updating from the
    // second shows that the meeting's items go away and the microphone item gets its wording back.
    for (const MenuBarContext& before : {MenuBarContext{AppState::idle, std::nullopt},
                                         MenuBarContext{AppState::recording, session("calendar", true)}}) {
        auto changed = MenuBarManager::makeMenu(before, target);
        MenuBarManager::updateMenu(*changed, GetParam().context);
        EXPECT_THAT(describe(*changed), ElementsAreArray(GetParam().items));
    }
}

// The flags after the session are, in order: a needed device is missing, the microphone is the
// missing one, a start is under way. So {error, nullopt, true, false} turns Start Recording off
// with the microphone present, and {idle, nullopt, false, false, true} turns it off with nothing
// missing.
INSTANTIATE_TEST_SUITE_P(
    Situations, MenuTable,
    ::testing::Values(
        MenuCase{"idle",
                 {AppState::idle, std::nullopt},
                 with({"Start Recording:on", "Stop Recording:off", "Force-stop Current Recording:off",
                       "Enable Microphone Silence Recording:off"})},
        MenuCase{"needsPermissions",
                 {AppState::needsPermissions, std::nullopt, true, true},
                 with({"Start Recording:off", "Stop Recording:off", "Force-stop Current Recording:off",
                       "Enable Microphone Silence Recording:off"})},
        MenuCase{"manual",
                 {AppState::recording, session("manual")},
                 with({"Start Recording:off", "Stop Recording:on", "Force-stop Current Recording:on",
                       "Enable Microphone Silence Recording:on"})},
        MenuCase{"manualPaused",
                 {AppState::recording, session("manual", true)},
                 with({"Start Recording:off", "Stop Recording:on", "Force-stop Current Recording:on",
                       "Disable Microphone Silence Recording:on"})},
        MenuCase{"calendar",
                 {AppState::recording, session("calendar")},
                 with({"Start Recording:off", "Stop Recording:on", "Force-stop Current Recording:on",
                       "Enable Microphone Silence Recording:on", "Current Meeting: Weekly 100% sync:off",
                       "Disable Auto-Stop for Current Meeting:on"})},
        MenuCase{"calendarAutoStopOff",
                 {AppState::recording, session("calendar", false, true)},
                 with({"Start Recording:off", "Stop Recording:on", "Force-stop Current Recording:on",
                       "Enable Microphone Silence Recording:on"})},
        MenuCase{"processing",
                 {AppState::processing, std::nullopt},
                 with({"Start Recording:on", "Stop Recording:off", "Force-stop Current Recording:off",
                       "Enable Microphone Silence Recording:off"})},
        // Offered as the toolbar offers it: not while a device it needs is missing, whatever
        // else runs, nor while a start is under way.
        MenuCase{"processingWithoutMicrophone",
                 {AppState::processing, std::nullopt, true, true},
                 with({"Start Recording:off", "Stop Recording:off", "Force-stop Current Recording:off",
                       "Enable Microphone Silence Recording:off"})},
        MenuCase{"errorWithoutSystemAudio",
                 {AppState::error, std::nullopt, true, false},
                 with({"Start Recording:off", "Stop Recording:off", "Force-stop Current Recording:off",
                       "Enable Microphone Silence Recording:off"})},
        MenuCase{"starting",
                 {AppState::idle, std::nullopt, false, false, true},
                 with({"Start Recording:off", "Stop Recording:off", "Force-stop Current Recording:off",
                       "Enable Microphone Silence Recording:off"})},
        MenuCase{"error",
                 {AppState::error, std::nullopt},
                 with({"Start Recording:on", "Stop Recording:off", "Force-stop Current Recording:off",
                       "Enable Microphone Silence Recording:off"})},
        // A recording without its microphone goes on and can be stopped.
        MenuCase{"recordingWithoutMicrophone",
                 {AppState::recording, session("manual"), true, true},
                 with({"Start Recording:off", "Stop Recording:on", "Force-stop Current Recording:on",
                       "Enable Microphone Silence Recording:on"})},
        // A refused duplicate start that crossed a stop: recording without a session.
        MenuCase{"recordingWithoutSession",
                 {AppState::recording, std::nullopt},
                 with({"Start Recording:off", "Stop Recording:on", "Force-stop Current Recording:off",
                       "Enable Microphone Silence Recording:on"})}),
    [](const auto& info) { return std::string(info.param.name); });

// A calendar recording with auto-stop on is the situation in which every item is shown, so one
// menu is enough to try all the actions.
TEST(MenuBarManager, EachItemCallsItsActionAndQuitHasItsShortcut) {
    RecordingTarget target;
    auto menu = MenuBarManager::makeMenu({AppState::recording, session("calendar")}, target);
    // Separators and the meeting's title line are triggered too. They add nothing to the calls, so
    // the exact list of ten also shows that they are bound to no action.
    for (QAction* action : menu->actions()) {
        action->setEnabled(true);  // a disabled item does not fire
        action->trigger();
    }
    EXPECT_THAT(target.calls,
                ElementsAre("startRecording", "stopRecording", "forceStopCurrentRecording",
                            "toggleMicrophonePause", "disableAutoStopForCurrentMeeting", "openDashboard",
                            "openTodayFolder", "openLogs", "openAbout", "quit"));
    // Relies on Quit being the last entry of the menu.
    EXPECT_EQ(menu->actions().back()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// `dot` is empty for states whose icon carries no dot.
struct IconCase {
    AppState state;
    std::optional<QColor> dot;
    const char* description;
};

class IconTable : public ::testing::TestWithParam<IconCase> {};

TEST_P(IconTable, DotColourRingAndDescriptionFollowTheState) {
    constexpr int scale = 3;
    // The icon is 20 points a side, so a scale of 3 gives 60 pixels. The points sampled below are
    // multiplied by the same scale.
    const QImage icon = MenuBarManager::makeIconImage(GetParam().state, scale);
    ASSERT_EQ(icon.size(), QSize(60, 60));
    // Points from the top left: the dot's centre is at (16, 15.4); its ring lies just above
    // the 5.6-point dot.
    const QColor centre = icon.pixelColor(16 * scale, static_cast<int>(15.4 * scale));
    // At 12.0 the sample lies 3.4 points above the dot's centre at 15.4, just past the dot's
    // radius of 2.8. In pixels that is row 36, against row 46 for the centre.
    const QColor ring = icon.pixelColor(16 * scale, static_cast<int>(12.0 * scale));
    if (GetParam().dot) {
        EXPECT_EQ(centre.rgb(), GetParam().dot->rgb());
        EXPECT_EQ(ring.alpha(), 255);
        // The ring may have whatever opaque colour sets it off; it just must not be the dot's own.
        EXPECT_NE(ring.rgb(), GetParam().dot->rgb());
    } else {
        // Full transparency here also shows that the rest of the drawing leaves the dot's place
        // free.
        EXPECT_EQ(centre.alpha(), 0);
    }
    EXPECT_EQ(MenuBarManager::accessibilityDescription(GetParam().state).toStdString(),
              GetParam().description);
    // Recording alone puts a text beside the icon; in the other states the title is empty.
    EXPECT_EQ(MenuBarManager::title(GetParam().state).toStdString(),
              GetParam().state == AppState::recording ? "REC" : "");
}

// Recording and error share the same red, so the description and the title are what tell them
// apart.
INSTANTIATE_TEST_SUITE_P(
    States, IconTable,
    ::testing::Values(IconCase{AppState::idle, std::nullopt, "Corvane idle"},
                      IconCase{AppState::needsPermissions, std::nullopt, "Corvane needs permissions"},
                      IconCase{AppState::recording, QColor(0xFF, 0x3B, 0x30), "Corvane recording"},
                      IconCase{AppState::processing, QColor(0xFF, 0x95, 0x00), "Corvane processing"},
                      IconCase{AppState::error, QColor(0xFF, 0x3B, 0x30), "Corvane error"}));

// The menu the user holds open stays open through changes of the state and of the microphone,
// and its items change under the pointer.
TEST(MenuBarManager, UpdateChangesTheOpenMenuInPlace) {
    // Declared before the manager and therefore destroyed after it, so the menu's actions never
    // outlive the target they call.
    RecordingTarget target;
    MenuBarManager manager;
    manager.install({AppState::idle, std::nullopt}, target);
    QMenu* menu = manager.menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(manager.trayIcon(), nullptr);  // the offscreen platform has no tray
    // Opens the menu without waiting for it to close, which is why the test can go on and update
    // it while it is up.
    manager.iconClicked(QPoint(40, 10));
    ASSERT_TRUE(menu->isVisible());
    // Held across all the updates below. A menu that was rebuilt rather than changed would leave
    // another action at this position.
    QAction* stop = menu->actions().at(1);
    EXPECT_FALSE(stop->isEnabled());
    // The contexts make items appear, change their wording and disappear again: a calendar
    // meeting, the same one paused without its microphone, processing, then idle.
    for (const MenuBarContext& context :
         {MenuBarContext{AppState::recording, session("calendar")},
          MenuBarContext{AppState::recording, session("calendar", true), true, true},
          MenuBarContext{AppState::processing, std::nullopt, true, true},
          MenuBarContext{AppState::idle, std::nullopt}}) {
        manager.update(context, target);
        // Runs whatever an update may have queued, so that a hide or rebuild put off to the event
        // loop would show in the checks that follow.
        QCoreApplication::processEvents();
        EXPECT_EQ(manager.menu(), menu);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(menu->actions().at(1), stop);
        EXPECT_EQ(stop->isEnabled(), context.appState == AppState::recording);
    }
    // The last context was idle, so Start Recording must be enabled again. A disabled item does
    // not fire, so the recorded call proves that as well as the binding.
    menu->actions().at(0)->trigger();
    EXPECT_THAT(target.calls, ElementsAre("startRecording"));
    menu->hide();
}

// The tooltip says a missing microphone beside the state, in the interface language, until it
// is back.
TEST(MenuBarManager, TheTooltipSaysAMissingMicrophone) {
    // The wording used outside a recording, where the user is asked to act. During a recording a
    // shorter line says what happens to the track instead.
    const QString note = QStringLiteral("No microphone found: plug one in or choose an input.");
    // Title and description are joined by a dash. A state without a title, such as processing
    // below, begins with the description itself.
    EXPECT_EQ(MenuBarManager::toolTip({AppState::recording, session("manual")}), "REC — Corvane recording");
    EXPECT_EQ(MenuBarManager::toolTip({AppState::recording, session("manual"), true, true}),
              "REC — Corvane recording\nNo microphone: its track records silence.");
    EXPECT_EQ(MenuBarManager::toolTip({AppState::processing, std::nullopt, true, true}),
              "Corvane processing\n" + note);
    // Only the system audio missing: nothing said of the microphone.
    EXPECT_EQ(MenuBarManager::toolTip({AppState::needsPermissions, std::nullopt, true, false}),
              "Corvane needs permissions");
}

// In Russian no text of the tray is English: the tooltip in every state, with a device missing
// or not, and every item of the menu in every situation. "Corvane" is a name, and the meeting's
// title is the user's.
TEST(MenuBarManager, EveryTrayTextIsInTheInterfaceLanguage) {
    test::ScopedEnvironment language{{{"LANGUAGE", "ru"}}};
    ++_nl_msg_cat_cntr;
    RecordingSession calendar = session("calendar");
    // The helper's title is in Latin letters and would be reported as English, so a Russian one
    // replaces it.
    calendar.title = "Планёрка";
    std::vector<MenuBarContext> contexts;
    // Five states, devices missing or not, with and without a session, make 20 contexts; the
    // silent tracks add two and the paused microphone one. Pairs such as idle with a session are
    // included too, since no text may be English in any of them.
    for (const AppState state : {AppState::idle, AppState::needsPermissions, AppState::recording,
                                 AppState::processing, AppState::error})
        for (const bool missing : {false, true}) {
            contexts.push_back({state, std::nullopt, missing, missing});
            contexts.push_back({state, calendar, missing, missing});
        }
    // First the system audio alone is silent, then both tracks.
    for (const bool microphone : {false, true}) {
        MenuBarContext silent{AppState::recording, calendar};
        silent.microphoneWithoutAudio = microphone;
        silent.systemAudioWithoutAudio = true;
        contexts.push_back(silent);
    }
    RecordingSession paused = calendar;
    paused.microphonePaused = true;
    contexts.push_back({AppState::recording, paused});
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    // Takes its argument by value because remove() changes the string. "Corvane recording" leaves
    // " recording" and counts as English; "ЗАП — Corvane: идёт запись" leaves no Latin letter and
    // does not.
    const auto english = [&](QString shown) {
        return shown.remove(QStringLiteral("Corvane")).contains(latin);
    };
    RecordingTarget target;
    for (const MenuBarContext& context : contexts) {
        const QString tip = MenuBarManager::toolTip(context);
        EXPECT_FALSE(english(tip)) << tip.toStdString();
        // Texts are looked up while the menu is built, so this has to come after the counter was
        // raised for Russian.
        auto menu = MenuBarManager::makeMenu(context, target);
        for (QAction* item : menu->actions())
            EXPECT_FALSE(item->isVisible() && english(item->text())) << item->text().toStdString();
    }
    // One text compared in full, because the search for Latin letters would also be content with
    // an empty tooltip.
    EXPECT_EQ(MenuBarManager::toolTip({AppState::recording, calendar}), "ЗАП — Corvane: идёт запись");
    // The next lookup comes after `language` has gone out of scope, and the changed counter makes
    // it choose its catalogue anew.
    ++_nl_msg_cat_cntr;
}

// Tracks of a recording without their audio, their devices still there, are said on the
// tooltip's second line in the interface language until the audio is back; a missing microphone
// is said as such, and nothing once the recording is over.
TEST(MenuBarManager, TheTooltipSaysTracksWithoutTheirAudioWhileRecording) {
    // Gives the second line when there are exactly two, otherwise the number of lines in brackets.
    // A tooltip with nothing to report thus reads "(1 lines)", and an unwanted third line would
    // show up as "(3 lines)".
    const auto secondLine = [](const MenuBarContext& context) {
        const QStringList lines = MenuBarManager::toolTip(context).split(QLatin1Char('\n'));
        return lines.size() == 2 ? lines[1].toStdString()
                                 : std::string("(") + std::to_string(lines.size()) + " lines)";
    };
    // The two audio flags are set by name, the missing microphone by position: it fills both the
    // flag for a missing device and the one for the microphone.
    const auto context = [](AppState state, bool microphone, bool system, bool microphoneMissing = false) {
        MenuBarContext each{state, session("manual"), microphoneMissing, microphoneMissing};
        each.microphoneWithoutAudio = microphone;
        each.systemAudioWithoutAudio = system;
        return each;
    };
    test::ScopedEnvironment environment;
    for (const char* language : {"en", "ru"}) {
        // Every expectation below is checked in both languages, so the counter has to be raised on
        // each pass, not just once before the loop.
        environment.set("LANGUAGE", language);
        ++_nl_msg_cat_cntr;
        const bool russian = std::string(language) == "ru";
        EXPECT_EQ(secondLine(context(AppState::recording, true, false)),
                  russian ? "Нет звука микрофона: в дорожке тишина."
                          : "No microphone audio: its track records silence.");
        EXPECT_EQ(secondLine(context(AppState::recording, false, true)),
                  russian ? "Нет системного звука: в дорожке тишина."
                          : "No system audio: its track records silence.");
        // With both tracks silent a single sentence covers them, so the tooltip still has two
        // lines, not three.
        EXPECT_EQ(secondLine(context(AppState::recording, true, true)),
                  russian ? "Нет звука: в обеих дорожках тишина." : "No audio: both tracks record silence.");
        // The missing microphone takes the line even though the system audio is silent too.
        EXPECT_EQ(secondLine(context(AppState::recording, false, true, true)),
                  russian ? "Нет микрофона: в дорожке тишина." : "No microphone: its track records silence.");
        EXPECT_EQ(secondLine(context(AppState::recording, false, false)), "(1 lines)");
        // Both audio flags are still set here, but outside a recording there is no track to speak
        // of, so they are ignored.
        EXPECT_EQ(secondLine(context(AppState::processing, true, true)), "(1 lines)");
    }
    // Makes later tests look their texts up again rather than inherit the Russian ones.
    ++_nl_msg_cat_cntr;
}

TEST(MenuBarManager, ALeftClickOnTheIconOpensTheMenu) {
    RecordingTarget target;
    MenuBarManager manager;
    manager.install({AppState::idle, std::nullopt}, target);
    ASSERT_NE(manager.menu(), nullptr);
    // Installing creates the menu but must not open it.
    EXPECT_FALSE(manager.menu()->isVisible());
    // The click is made by calling the handler directly, since the offscreen platform has no tray
    // icon to press.
    manager.iconClicked(QPoint(40, 10));
    EXPECT_TRUE(manager.menu()->isVisible());
    manager.iconClicked(QPoint(40, 10));  // a second click leaves the open menu where it is
    EXPECT_TRUE(manager.menu()->isVisible());
    manager.menu()->hide();
}

TEST(MenuBarManager, ItemsTakeTheirThemeIconsWhenTheMenuIsShown) {
    RecordingTarget target;
    // A theme that holds one of the names, so that a found icon can be told from none.
    test::TempDir themes;
    // The smallest theme that works: an index naming one folder of 16-pixel icons, and a single
    // icon in it. Both files are written and closed before the theme is selected, so the first
    // lookup finds them.
    const fs::path theme = themes.path() / "menutest";
    fs::create_directories(theme / "16x16" / "apps");
    std::ofstream(theme / "index.theme")
        << "[Icon Theme]\nName=menutest\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n";
    std::ofstream(theme / "16x16" / "apps" / "folder.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' "
           "height='16'/></svg>";
    // Kept for the end of the test. These settings belong to the whole process, and the folder
    // they are about to name goes away with `themes`.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    // Replaces the search paths rather than adding to them, so that a theme installed on the
    // machine can't supply icons the test expects to be missing.
    QIcon::setThemeSearchPaths({QString::fromStdString(themes.path().string())});
    QIcon::setThemeName(QStringLiteral("menutest"));

    const auto menu = MenuBarManager::makeMenu({AppState::idle, std::nullopt}, target);
    QAction* folder = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == "Open Today Folder") folder = item;
    ASSERT_NE(folder, nullptr);
    // A new menu has no icons yet; they are fetched when it is about to be shown, so they follow
    // the theme in force at that moment.
    for (QAction* item : menu->actions()) EXPECT_TRUE(item->icon().isNull()) << item->text().toStdString();
    // Sends the signal an opening menu would send, without putting a popup on the screen.
    emit menu->aboutToShow();
    EXPECT_EQ(folder->icon().name(), "folder");
    QAction* start = menu->actions().at(0);
    EXPECT_FALSE(start->icon().isNull()) << "not in the theme: the app's own drawing";
    // An icon from the theme carries its theme name, as "folder" does above. An empty name marks
    // the app's own drawing.
    EXPECT_TRUE(start->icon().name().isEmpty());

    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

// A desktop without an icon theme: every item shows the app's own drawing of its symbol, drawn
// in the menu's text colour (the menu had no icons at all there).
TEST(MenuBarManager, WithoutAnIconThemeEveryItemShowsTheAppsOwnDrawing) {
    RecordingTarget target;
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    // Without search paths, and with a name no theme goes by, there is no theme icon to be found
    // for any item.
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QStringLiteral("none"));

    // This situation shows every item the menu can have, so each drawing gets looked at.
    MenuBarContext context{AppState::recording, session("calendar")};
    const auto menu = MenuBarManager::makeMenu(context, target);
    emit menu->aboutToShow();
    // Taken from the menu's own palette, so the test holds under light and dark colours alike.
    const QColor ink = menu->palette().color(QPalette::Active, QPalette::WindowText);
    int items = 0;
    for (QAction* item : menu->actions()) {
        // The meeting's title line is a label with no symbol of its own, and separators have
        // nothing to draw.
        if (item->isSeparator() || item->text().startsWith(QStringLiteral("Current Meeting"))) continue;
        ++items;
        const std::string title = item->text().toStdString();
        ASSERT_FALSE(item->icon().isNull()) << title;
        // The loops go by the image's own size, because on a scaled display the pixmap can have
        // more than 16 pixels a side.
        const QImage image = item->icon().pixmap(QSize(16, 16)).toImage();
        int drawn = 0;
        int otherColour = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Smoothed edges are partly transparent, and their stored colour can be off by
                // rounding, so only fully opaque pixels are compared.
                if (pixel.alpha() < 255) continue;
                ++drawn;
                if (pixel.rgb() != ink.rgb()) ++otherColour;
            }
        // A handful of pixels is enough to tell a symbol from an empty image.
        EXPECT_GT(drawn, 4) << title;
        EXPECT_EQ(otherColour, 0) << title;
    }
    // Five recording items, the meeting's title line not counted, and five general ones. A fixed
    // number makes sure that the loop did not simply skip everything.
    EXPECT_EQ(items, 10);

    // Gives the theme settings back, so that icon lookups in later tests are not left without a
    // theme.
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

}  // namespace
}  // namespace corvane
