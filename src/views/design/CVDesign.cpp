/*
 * Holds the shared palette as function-local statics: each named colour is built on first call and
 * handed out as a const reference to that one object. A caller that wants a variation, such as a
 * faded fill, changes its own copy. white() and black() return by value instead, since their
 * opacity differs from call to call.
 */
#include "views/design/CVDesign.hpp"

namespace corvane {
namespace {

// Channels and opacity are fractions from 0 to 1; the casts make the narrowing to float explicit.
QColor srgb(double red, double green, double blue, double opacity = 1.0) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(opacity));
}

}  // namespace

QColor CVDesign::white(double opacity) {
    return srgb(1, 1, 1, opacity);
}

QColor CVDesign::black(double opacity) {
    return srgb(0, 0, 0, opacity);
}

const QColor& CVDesign::contentBackground() {
    static const QColor color = srgb(0.984, 0.984, 0.988);
    return color;
}

const QColor& CVDesign::chromeBackground() {
    static const QColor color = srgb(0.976, 0.976, 0.982);
    return color;
}

const QColor& CVDesign::cardBackground() {
    static const QColor color = white(0.94);
    return color;
}

const QColor& CVDesign::controlBackground() {
    // Translucent, so the result depends on what lies beneath: over a channel of 0.984 it gives
    // 0.82 + 0.18 * 0.984, about 0.997.
    static const QColor color = white(0.82);
    return color;
}

// Uses the same three channels as accent() at a tenth of the opacity; a change to the accent has
// to be repeated here.
const QColor& CVDesign::selectedSidebarBackground() {
    // Its own copy of the accent, so it never depends on the order of first reads.
    static const QColor color = srgb(1.0, 0.416, 0.0, 0.1);
    return color;
}

const QColor& CVDesign::primaryText() {
    static const QColor color = srgb(0.102, 0.102, 0.102);
    return color;
}

const QColor& CVDesign::secondaryText() {
    static const QColor color = srgb(0.42, 0.447, 0.502);
    return color;
}

const QColor& CVDesign::disabledText() {
    static const QColor color = srgb(0.631, 0.631, 0.651);
    return color;
}

const QColor& CVDesign::accent() {
    static const QColor color = srgb(1.0, 0.416, 0.0);
    return color;
}

const QColor& CVDesign::red() {
    static const QColor color = srgb(0.863, 0.149, 0.149);
    return color;
}

const QColor& CVDesign::green() {
    static const QColor color = srgb(0.086, 0.639, 0.29);
    return color;
}

const QColor& CVDesign::yellow() {
    static const QColor color = srgb(0.792, 0.541, 0.016);
    return color;
}

const QColor& CVDesign::focusRing() {
    static const QColor color = srgb(0.4, 0.13, 0.0);
    return color;
}

const QColor& CVDesign::hairline() {
    // Black at low opacity darkens whatever it crosses instead of being a fixed grey: over white
    // each channel becomes 0.92.
    static const QColor color = black(0.08);
    return color;
}

}  // namespace corvane
