/*
 * Keeps a multi-line editor and a bound string equal in both directions.
 */
#include "views/settings/PromptTextEdit.hpp"

#include <QSignalBlocker>

#include "views/design/CVTypography.hpp"
#include "views/settings/Binding.hpp"
#include "views/settings/SettingsWidgets.hpp"

namespace corvane {

PromptTextEdit::PromptTextEdit(Binding<std::string> text, int height, QWidget* parent)
    : QPlainTextEdit(parent), text_(std::move(text)) {
    setFont(CVTypography::field());
    setFixedHeight(height);
    setAccessibleName(SettingsWidgets::text("Prompt"));
    // Tab moves on to the next control, as in every other field of the settings.
    setTabChangesFocus(true);
    setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: rgba(255,255,255,0.86);"
                       " border: 1px solid rgba(0,0,0,0.16); border-radius: 8px; padding: 8px; }"));
    // Runs before the connection is made, so the first fill is not written back as an edit.
    refresh();
    connect(this, &QPlainTextEdit::textChanged, this, [this] { text_.set(toPlainText().toStdString()); });
}

void PromptTextEdit::refresh() {
    const QString text = QString::fromStdString(text_.get());
    // setPlainText() resets the cursor and the undo history, so equal text is left alone.
    if (toPlainText() == text) return;
    // Without the blocker, setPlainText() would emit textChanged and write the text back.
    const QSignalBlocker blocker(this);
    setPlainText(text);
}

}  // namespace corvane
