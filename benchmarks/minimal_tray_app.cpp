// The peer of the start-up benchmark: a tray icon with a one-item menu and nothing else,
// printing "started" once its event loop is about to run.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <iostream>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::gray);
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setContextMenu(&menu);
    tray.show();
    QTimer::singleShot(0, [] { std::cout << "started" << std::endl; });
    return QApplication::exec();
}
