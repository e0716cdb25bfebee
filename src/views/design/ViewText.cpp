/*
 * Converts translated wordings and length-counted UTF-8 views, which needn't be null-terminated,
 * into QString.
 */
#include "views/design/ViewText.hpp"

#include "core/localization/Localized.hpp"

namespace corvane {

QString text(const char* english) {
    return QString::fromStdString(localized(english));
}

QString fromUtf8(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

}  // namespace corvane
