#pragma once
#include <QColor>

namespace corvane {

// The colours of the application's own light look with its orange accent. Every view takes its
// colours from here (or plain white and black at a stated opacity), so the windows read as one.
// Each colour is made once, on its first read, and the same value is returned ever after.
struct CVDesign {
    CVDesign() = delete;

    static const QColor& contentBackground();
    static const QColor& chromeBackground();
    static const QColor& cardBackground();
    static const QColor& controlBackground();
    static const QColor& selectedSidebarBackground();
    static const QColor& primaryText();
    static const QColor& secondaryText();
    static const QColor& disabledText();
    static const QColor& accent();
    static const QColor& red();
    static const QColor& green();
    static const QColor& yellow();
    static const QColor& hairline();
    // The keyboard focus ring: a deep accent that keeps 3:1 against every background here and
    // against the accent itself, which fills the neighbouring selected segment or button.
    static const QColor& focusRing();

    // White or black at an opacity, the one other source of colour the views may use.
    static QColor white(double opacity = 1.0);
    static QColor black(double opacity = 1.0);
};

}  // namespace corvane
