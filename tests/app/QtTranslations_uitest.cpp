/*
 * Checks that the standard buttons of a Qt message box follow the LANGUAGE variable once
 * installQtTranslations() has run. English comes first and installs nothing, so the Russian half
 * starts from Qt's built-in texts.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "app/QtTranslations.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"

namespace corvane {
namespace {

// Registering during static initialisation puts the environment in place before the tests run.
// GoogleTest owns the object; the pointer exists to make the call happen.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

QString cancelText() {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Yes);
    return box.button(QMessageBox::Cancel)->text() + QLatin1Char('/') + box.button(QMessageBox::Yes)->text();
}

TEST(QtTranslations, QtsOwnButtonsSpeakTheInterfaceLanguage) {
    test::ScopedEnvironment environment;
    // LC_ALL and LC_MESSAGES outrank LANG, so values from the developer's shell would decide the
    // locale.
    environment.unset("LC_ALL");
    environment.unset("LC_MESSAGES");
    environment.set("LANG", "C.UTF-8");

    // English needs no table: Qt's own texts are English.
    environment.set("LANGUAGE", "en");
    EXPECT_FALSE(installQtTranslations());
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel/&Yes"));

    environment.set("LANGUAGE", "ru");
    ASSERT_TRUE(installQtTranslations()) << "qtbase_ru is missing (Debian package qt6-translations-l10n)";
    EXPECT_EQ(cancelText(), QStringLiteral("Отмена/&Да"));
}

}  // namespace
}  // namespace corvane
