#pragma once
#include <QFont>

namespace corvane {

// The fonts of the application's own look: the system's interface font (or its fixed-pitch
// font) at a size in device-independent pixels, so a window looks the same at any scale.
// Each font is made once, on its first read; sectionTitle and logMono are the very same values
// as cardTitle and mono.
struct CVTypography {
    CVTypography() = delete;

    static const QFont& pageTitle();
    static const QFont& pageSubtitle();
    static const QFont& cardTitle();
    static const QFont& sectionTitle();
    static const QFont& itemTitle();
    static const QFont& body();
    static const QFont& bodyMedium();
    static const QFont& bodySemibold();
    static const QFont& field();
    static const QFont& fieldSemibold();
    static const QFont& caption();
    static const QFont& captionMedium();
    static const QFont& captionSemibold();
    static const QFont& badge();
    static const QFont& tooltip();
    static const QFont& mono();
    static const QFont& logMono();
    static const QFont& iconTiny();
    static const QFont& iconSmall();
    static const QFont& iconMedium();
    static const QFont& iconLarge();
    static const QFont& iconHero();

    // For a square icon badge of the given side: medium weight at 0.42 of the side, made anew on
    // every call. Pixel sizes are whole, so the size is rounded (at least 1).
    static QFont icon(double inContainer);
};

}  // namespace corvane
