#pragma once
#include <QString>

namespace corvane {

// The product's web site, one per interface language: the sidebar's link and the About window's
// both come from here.
struct ProductWebsite {
    ProductWebsite() = delete;

    static constexpr const char* defaultWebsite = "https://corvane.app";
    static constexpr const char* russianWebsite = "https://ru.corvane.app";

    // Whether the interface language is Russian: the stored or inherited language list first,
    // else the locale's language.
    static bool isRussian();
    // The address for the current language.
    static QString url();
    // Its host name, as the user reads it.
    static QString label();
};

}  // namespace corvane
