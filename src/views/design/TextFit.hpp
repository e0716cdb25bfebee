#pragma once
#include <QFontMetrics>
#include <QString>

namespace corvane {

// One measure of a line of text for both sizing and eliding. Eliding measures in fractions of a
// pixel, so a widget sized to the whole-pixel rounding of its text would cut it one letter early.
struct TextFit {
    TextFit() = delete;

    // The whole pixels a line of text needs: its fractional width rounded up.
    static int width(const QFontMetrics& metrics, const QString& text);
    // The text as it shows in `width` pixels: whole when it fits, else cut with an ellipsis.
    static QString elided(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode,
                          int width);
    // The text broken into lines of at most `width` pixels at word boundaries (inside a word only
    // where one word is wider), at most `maxLines` of them, the last cut with an ellipsis when
    // more would follow. The breaks are line feeds, so a label shows exactly these lines.
    static QString wrapped(const QFont& font, const QString& text, int width, int maxLines);
};

}  // namespace corvane
