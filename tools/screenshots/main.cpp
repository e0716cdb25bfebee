// Renders each gallery to <out>/<name>-<lang>-<width>x<height>.png. The language is the one
// the environment picks (LANGUAGE); the script runs this once per language.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPixmap>
#include <QTextStream>
#include <cstdio>

#include "Galleries.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"out", "Folder for the PNG files.", "folder", "."});
    parser.addOption({"lang", "Language tag for the file names.", "tag", "en"});
    parser.addOption({"only", "Render only this gallery.", "name"});
    parser.process(app);

    const QDir out(parser.value("out"));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    int failures = 0;
    for (const auto& gallery : corvane::screenshots::galleries()) {
        if (parser.isSet("only") && parser.value("only") != QString::fromStdString(gallery.name)) continue;
        std::vector<QSize> sizes = gallery.sizes;
        if (sizes.empty()) sizes.push_back({});
        for (const QSize& size : sizes) {
            std::unique_ptr<QWidget> widget = gallery.make();
            if (size.isValid()) {
                widget->resize(size);
            } else {
                widget->adjustSize();
            }
            widget->show();
            QApplication::processEvents();
            const QPixmap picture = widget->grab();
            const QString file =
                out.filePath(QStringLiteral("%1-%2-%3x%4.png")
                                 .arg(QString::fromStdString(gallery.name), parser.value("lang"))
                                 .arg(picture.width() / picture.devicePixelRatio())
                                 .arg(picture.height() / picture.devicePixelRatio()));
            if (!picture.save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
