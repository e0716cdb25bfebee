#pragma once

namespace corvane {

// Loads Qt's own string tables (file dialogs, message-box buttons, text-field menus) for the
// interface language of this run; English needs none. Returns whether a table was installed.
// Call once, after the application object exists.
bool installQtTranslations();

}  // namespace corvane
