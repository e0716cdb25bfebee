/*
 * Runs a real event loop and checks that triggering the tray menu's last action, Quit, ends it
 * with exit code 0.
 */
#include "app/TrayShell.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace corvane {
namespace {

TEST(TrayShell, QuitFromTheMenuEndsTheEventLoop) {
    int argc = 1;
    char name[] = "corvane-test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TrayShell shell;
    shell.show();
    ASSERT_FALSE(shell.menu()->actions().isEmpty());
    QAction* quit = shell.menu()->actions().last();
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
    // A zero timer fires once exec() is processing events; triggering quit earlier would leave no
    // running loop to end.
    QTimer::singleShot(0, quit, &QAction::trigger);
    QTimer::singleShot(5000, &app, [] { QApplication::exit(2); });  // a hang fails instead of blocking
    EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace
}  // namespace corvane
