// The application's question boxes, shown, in both languages.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "core/localization/Localized.hpp"
#include "support/QtApplication.hpp"
#include "support/ScopedEnvironment.hpp"
#include "views/components/MessageBoxWidth.hpp"
#include "views/design/TextFit.hpp"

// GNU gettext's own counter. Raising it makes gettext drop the translations it has cached, which a
// change of LANGUAGE alone does not do.
extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// Divides the height the wrapped text needs at the label's present width by the height of one
// line. With a spacing of 17, a height of 51 gives 3.
int linesOf(const QLabel& label) {
    return label.heightForWidth(label.width()) / label.fontMetrics().lineSpacing();
}

// The restart question wrapped into three or four lines and the unsaved-settings question was
// about 210 px wide: each reads in at most three lines of a column at least 380 wide.
TEST(MessageBoxWidth, QuestionsReadInTwoOrThreeLines) {
    MessageBoxWidth::install();
    const std::pair<const char*, const char*> questions[] = {
        {"Restart Corvane?", "The language change will apply after restarting the app."},
        {"Save the changes to the settings?", "Changes that are not saved are lost."},
    };
    for (const char* language : {"en", "ru"}) {
        test::ScopedEnvironment environment{{{"LANGUAGE", language}}};
        // Must come after the environment is changed and before the first lookup, or the texts
        // could still be in the previous language.
        ++_nl_msg_cat_cntr;
        for (const auto& [question, explanation] : questions) {
            QMessageBox box;
            box.setIcon(QMessageBox::Information);
            box.setText(QString::fromStdString(localized(question)));
            box.setInformativeText(QString::fromStdString(localized(explanation)));
            box.addButton(QMessageBox::Ok);
            int questionWidth = 0;
            int questionLines = 0;
            int explanationLines = 0;
            // The labels get their final widths once the box is shown, so they are measured inside
            // exec. Capturing by reference works because exec returns only after the box is
            // closed.
            QTimer::singleShot(0, &box, [&] {
                // Qt gives the labels inside its message box these object names, and offers no
                // accessor for them.
                const auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                const auto* informative =
                    box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
                questionWidth = text->width();
                questionLines = linesOf(*text);
                explanationLines = linesOf(*informative);
                box.accept();
            });
            box.exec();
            const std::string where = std::string(language) + " " + question;
            EXPECT_GE(questionWidth, MessageBoxWidth::readableWidth) << where;
            EXPECT_LE(questionLines, 3) << where;
            EXPECT_LE(explanationLines, 3) << where;
        }
    }
    // Raised once more after the last language's scope has ended, so that later lookups do not
    // reuse its cached texts.
    ++_nl_msg_cat_cntr;
}

}  // namespace
}  // namespace corvane
