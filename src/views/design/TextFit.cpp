/*
 * Measures, elides and wraps text with one shared width rule, so that text given exactly its
 * measured width is shown whole. Wrapping lets QTextLayout find the breaks and passes the last
 * permitted line to the eliding function.
 */
#include "views/design/TextFit.hpp"

#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>
#include <cmath>

namespace corvane {

int TextFit::width(const QFontMetrics& metrics, const QString& text) {
    return int(std::ceil(QFontMetricsF(metrics).horizontalAdvance(text)));
}

QString TextFit::elided(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width) {
    // Compares the rounded-up width first: text 50.3 pixels wide measures 51 and comes back uncut
    // at width 51.
    if (TextFit::width(metrics, text) <= width) return text;
    return metrics.elidedText(text, mode, width);
}

QString TextFit::wrapped(const QFont& font, const QString& text, int width, int maxLines) {
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Reached only when the layout still has text for this line; shorter texts end the loop
        // earlier.
        if (int(lines.size()) + 1 == maxLines) {
            // The last line allowed takes the rest, cut to the width.
            lines << elided(metrics, text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

}  // namespace corvane
