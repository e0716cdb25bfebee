#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/DesktopPorts.hpp"
#include "support/QtApplication.hpp"

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

struct SeenBox {
    QString text, informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton, escapeButton;
};

// Asks the question and, once the box is up, notes what it shows and answers with `answer`.
bool askAndAnswer(SeenBox& seen, const std::function<void(QMessageBox&)>& answer) {
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
        seen.defaultButton = box->defaultButton()->text();
        seen.escapeButton = box->escapeButton()->text();
        answer(*box);
    });
    QWidget window;
    MessageBoxDeleteConfirmation confirmation(&window);
    return confirmation.confirmDeleteMeeting(RecentMeeting{});
}

QAbstractButton* button(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons())
        if (b->text() == text) return b;
    return nullptr;
}

TEST(DesktopPorts, TheDeleteQuestionIsAWarningThatDeletesOnlyOnDelete) {
    SeenBox seen;
    EXPECT_TRUE(askAndAnswer(seen, [](QMessageBox& box) { button(box, "Delete")->click(); }));
    EXPECT_EQ(seen.text, "Delete this meeting?");
    EXPECT_EQ(seen.informativeText,
              "This will permanently delete the meeting folder and remove it from Corvane history.");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    seen.buttons.sort();  // laid out as the desktop orders an answer and a cancel
    EXPECT_EQ(seen.buttons, (QStringList{"Cancel", "Delete"}));
    EXPECT_EQ(seen.defaultButton, "Delete");
    EXPECT_EQ(seen.escapeButton, "Cancel");

    EXPECT_FALSE(askAndAnswer(seen, [](QMessageBox& box) { button(box, "Cancel")->click(); }));
    EXPECT_FALSE(askAndAnswer(seen, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }));
    EXPECT_TRUE(askAndAnswer(seen, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }));
}

TEST(DesktopPorts, TheClipboardTakesThePlainText) {
    QtTextClipboard().setPlainText("# Weekly\nÜber alles");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("# Weekly\nÜber alles"));
}

}  // namespace
}  // namespace corvane
