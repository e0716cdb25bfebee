#pragma once
#include <QString>
#include <string_view>

namespace corvane {

// The translated text of an English wording.
QString text(const char* english);
// Text from the layers below (titles, paths, messages), which hold it as UTF-8.
QString fromUtf8(std::string_view value);

}  // namespace corvane
