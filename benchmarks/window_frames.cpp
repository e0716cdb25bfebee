// Grabs another client's top-level X window again and again and prints how often its pixels
// changed between two grabs: "frames=N changes=M size=WxH". The dashboard CPU benchmark uses it
// to see that the window it measured is on screen and that its meters move.
// Usage: window_frames WINDOW_ID FRAMES INTERVAL_MS
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WINDOW_ID FRAMES INTERVAL_MS\n", argv[0]);
        return 2;
    }
    const WId window = std::strtoull(argv[1], nullptr, 0);
    const int frames = std::atoi(argv[2]);
    const int interval = std::atoi(argv[3]);
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage previous;
    int grabbed = 0;
    int changes = 0;
    for (int i = 0; i < frames; ++i) {
        if (i > 0) QThread::msleep(interval);
        QImage image = screen->grabWindow(window).toImage();
        if (image.isNull()) continue;
        ++grabbed;
        if (!previous.isNull() && image != previous) ++changes;
        previous = std::move(image);
    }
    std::printf("frames=%d changes=%d size=%dx%d\n", grabbed, changes, previous.width(), previous.height());
    return grabbed > 0 ? 0 : 1;
}
