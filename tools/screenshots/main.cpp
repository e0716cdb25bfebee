// Renders each gallery to <out>/<name>-<lang>-<width>x<height>.png. The language is the one
// the environment picks (LANGUAGE); the script runs this once per language.
#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

#include "Galleries.hpp"
#include "core/localization/Localized.hpp"
#include "support/WidgetOverflows.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/ElidingText.hpp"
#include "views/components/WrappedLabel.hpp"
#include "views/design/TextFit.hpp"

namespace {

// A field that holds a web address, or asks for one.
bool isAddressField(const QLineEdit& edit) {
    const auto address = [](const QString& text) {
        return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
               text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    };
    return address(edit.text()) || address(edit.placeholderText());
}

// The texts of a rendered picture cut where they had room: a widget that elides its text though it
// was given the width it asked for (a text longer than the layout has room for is cut on purpose),
// or a one-line label narrower than its text, which is clipped without an ellipsis; a strip's button
// whose title nears its edges; an address field narrower than about 40 characters. Each is printed
// as "<picture>: cut "<text>" shows "<shown>"".
int reportCutTexts(const QWidget& root, const QString& picture) {
    int cut = 0;
    const auto report = [&](const QString& text, const QString& shown) {
        std::fprintf(stderr, "%s: cut \"%s\" shows \"%s\"\n", qPrintable(picture), qPrintable(text),
                     qPrintable(shown));
        ++cut;
    };
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root) || widget->property("cutOnPurpose").toBool()) continue;
        if (const auto* edit = qobject_cast<const QLineEdit*>(widget);
            edit != nullptr && isAddressField(*edit)) {
            // Less than about 40 characters shows little past the host ("http://127.0.").
            const int shows = (edit->width() - 20) / std::max(1, edit->fontMetrics().averageCharWidth());
            if (shows < 36)
                report(edit->text().isEmpty() ? edit->placeholderText() : edit->text(),
                       QStringLiteral("an address field %1 characters wide").arg(shows));
        }
        if (const auto* picker = qobject_cast<const corvane::ChoicePicker*>(widget)) {
            // A drop-down's choice is never cut: its width is the design's or what the choices need.
            if (picker->shownText() != picker->currentText())
                report(picker->currentText(), picker->shownText());
        } else if (const auto* wrapped = qobject_cast<const corvane::WrappedLabel*>(widget)) {
            // Its lines are all the room it gets: a text they leave some of is cut.
            if (wrapped->isCut()) report(wrapped->fullText(), wrapped->displayedText());
        } else if (const auto* eliding = dynamic_cast<const corvane::ElidingText*>(widget)) {
            // A text that keeps whole (property "keepsWhole") is never cut, whatever width it has.
            if (eliding->displayedText() != eliding->fullText() &&
                (widget->width() >= widget->sizeHint().width() || widget->property("keepsWhole").toBool()))
                report(eliding->fullText(), eliding->displayedText());
        } else if (const auto* button = qobject_cast<const QPushButton*>(widget);
                   button != nullptr && button->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored &&
                   !button->text().isEmpty() && !button->text().contains(QLatin1Char('\n'))) {
            // A button as wide as its row gives it (a tab of a strip) whose title comes closer than 8
            // to its edges looks cut even where every letter shows.
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int needed = corvane::TextFit::width(button->fontMetrics(), button->text()) + icon + 2 * 8;
            if (needed > button->width())
                report(button->text(),
                       QStringLiteral("%1 of %2 px with its margins").arg(button->width()).arg(needed));
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText ||
                label->text().contains(QLatin1Char('\n')))
                continue;
            const QMargins margins = label->contentsMargins();
            const int room = label->width() - margins.left() - margins.right() - 2 * label->margin();
            if (corvane::TextFit::width(label->fontMetrics(), label->text()) > room)
                report(label->text(), QStringLiteral("%1 of %2 px")
                                          .arg(room)
                                          .arg(corvane::TextFit::width(label->fontMetrics(), label->text())));
        }
    }
    return cut;
}

// The texts of a picture in another language than English that show an English text the string
// tables translate: a text made in English and never looked up (a notice stored in English, a
// label set from a literal). Each is printed as "<picture>: in English "<text>"".
int reportUntranslatedTexts(const QWidget& root, const QString& picture) {
    int untranslated = 0;
    const auto check = [&](const QString& text) {
        if (text.isEmpty()) return;
        const QByteArray english = text.toUtf8();
        if (corvane::localized(english.constData()) == english.toStdString()) return;
        std::fprintf(stderr, "%s: in English \"%s\"\n", qPrintable(picture), qPrintable(text));
        ++untranslated;
    };
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root) || widget->property("galleryHeading").toBool()) continue;
        if (const auto* eliding = dynamic_cast<const corvane::ElidingText*>(widget)) {
            check(eliding->fullText());
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            check(label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            check(button->text());
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
            check(edit->placeholderText());
        }
    }
    return untranslated;
}

// The widgets of a rendered picture that run outside their parent or that a layout squeezes onto
// each other (support/WidgetOverflows.hpp), each printed as "<picture>: <widget> at <geometry> runs
// <n> px past the <side> of <parent>" or "... overlaps <widget> ...".
int reportOverflows(const QWidget& root, const QString& picture) {
    const QStringList overflows = corvane::test::widgetOverflows(root) + corvane::test::widgetOverlaps(root);
    for (const QString& overflow : overflows)
        std::fprintf(stderr, "%s: %s\n", qPrintable(picture), qPrintable(overflow));
    return int(overflows.size());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"out", "Folder for the PNG files.", "folder", "."});
    parser.addOption({"lang", "Language tag for the file names.", "tag", "en"});
    parser.addOption({"only", "Render only this gallery.", "name"});
    parser.addOption({"check-cut",
                      "Fail when a text is cut where it had room, a widget runs outside its parent, or "
                      "(in another language) a text shows in English."});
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
            // A layout that changes with the width (a row that wraps) asks its parents again: a
            // few rounds let every request reach the top.
            for (int round = 0; round < 4; ++round) QApplication::processEvents();
            const QPixmap picture = widget->grab();
            const QString pictureName = QStringLiteral("%1-%2-%3x%4")
                                            .arg(QString::fromStdString(gallery.name), parser.value("lang"))
                                            .arg(widget->width())
                                            .arg(widget->height());
            if (parser.isSet("check-cut"))
                failures += reportCutTexts(*widget, pictureName) + reportOverflows(*widget, pictureName);
            if (parser.isSet("check-cut") && parser.value("lang") != QLatin1String("en"))
                failures += reportUntranslatedTexts(*widget, pictureName);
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
