#pragma once
#include <QWidget>

class QToolButton;

namespace corvane {

class LinkButton;
class SettingsActionButton;
class SettingsPageModel;
class SettingsReadOnlyField;
class SwitchHeader;

// The local HTTP API block: its switch, the base address, the key and its actions. The key is
// shown masked until the eye is pressed, and reaches the clipboard only by a click on a copy
// button, never as a side effect of showing or regenerating it.
class LocalHTTPAPISettingsView : public QWidget {
    Q_OBJECT

  public:
    explicit LocalHTTPAPISettingsView(SettingsPageModel& model, QWidget* parent = nullptr);

    void refresh();
    // The key as shown: bullets while hidden, "—" when there is none.
    static QString displayedKey(const QString& key, bool revealed);

    SwitchHeader* header() const { return header_; }
    QWidget* details() const { return details_; }
    SettingsReadOnlyField* baseURLField() const { return baseURL_; }
    SettingsReadOnlyField* apiKeyField() const { return apiKey_; }
    QToolButton* revealButton() const { return reveal_; }
    LinkButton* docsButton() const { return docs_; }
    SettingsActionButton* regenerateButton() const { return regenerate_; }
    SettingsActionButton* copyButton() const { return copy_; }

  private:
    SettingsPageModel& model_;
    SwitchHeader* header_;
    QWidget* details_;
    SettingsReadOnlyField* baseURL_;
    SettingsReadOnlyField* apiKey_;
    QToolButton* reveal_;
    LinkButton* docs_;
    SettingsActionButton* regenerate_;
    SettingsActionButton* copy_;
};

}  // namespace corvane
