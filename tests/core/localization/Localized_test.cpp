/*
 * Checks that under LANGUAGE=ru a translated text comes back in Russian and an unknown one comes
 * back unchanged.
 */
#include "core/localization/Localized.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace corvane {
namespace {

TEST(Localized, RussianComesFromTheCompiledTableAndEnglishIsTheFallback) {
    ::setenv("LANGUAGE", "ru", 1);
    EXPECT_EQ(localized("Quit"), "Выход");
    EXPECT_EQ(localized("A text nobody translated"), "A text nobody translated");
}

}  // namespace
}  // namespace corvane
