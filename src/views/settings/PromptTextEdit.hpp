#pragma once

#include <QPlainTextEdit>
#include <string>

#include "views/settings/Binding.hpp"

namespace corvane {

// The multi-line prompt field: a white rounded box with a faint outline. Every keystroke is
// written at once.
class PromptTextEdit : public QPlainTextEdit {
    Q_OBJECT

  public:
    PromptTextEdit(Binding<std::string> text, int height, QWidget* parent = nullptr);
    // Shows the bound text unless it already reads so.
    void refresh();

  private:
    Binding<std::string> text_;
};

}  // namespace corvane
