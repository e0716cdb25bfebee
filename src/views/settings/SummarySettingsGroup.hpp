#pragma once
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "views/settings/SettingsFieldBinder.hpp"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ElidedLabel;
class RoundedBox;
class SettingsPageModel;
class SettingsViewRegistry;
class SummaryProviderModule;
class SummaryProviderSettingsView;
class SwitchHeader;
struct SummaryProviderConfiguration;

// The Summary tab: the automatic-summary switch, the ordered provider list beside the selected
// provider's own settings and its check, and the speaker context. Edits the working copy only.
class SummarySettingsGroup : public QWidget {
    Q_OBJECT

  public:
    struct ProviderRow {
        std::string id;
        QPushButton* select;
        QCheckBox* enabled;
        QToolButton* up;
        QToolButton* down;
    };

    SummarySettingsGroup(SettingsPageModel& model, const SettingsViewRegistry& views,
                         QWidget* parent = nullptr);

    void refresh();

    // The entry the details show: the selected one, else the first; none with an empty list.
    std::optional<SummaryProviderConfiguration> selectedConfiguration() const;

    SwitchHeader* summarySwitch() const { return switch_; }
    QWidget* providerBlock() const { return block_; }
    const std::vector<ProviderRow>& providerRows() const { return rows_; }
    QToolButton* addMenuButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QLabel* emptyText() const { return empty_; }
    QLabel* detailsTitle() const { return detailsTitle_; }
    // The embedded provider view, or null.
    SummaryProviderSettingsView* providerView() const { return providerView_; }
    QLabel* unsupportedText() const { return unsupported_; }
    QPushButton* checkButton() const { return check_; }
    RoundedBox* resultBanner() const { return banner_; }
    QLabel* resultText() const { return bannerText_; }
    QPlainTextEdit* speakerContextField() const { return speakerContext_; }
    // The scrolled list of provider rows.
    QScrollArea* providerList() const { return providerList_; }

  private:
    const SummaryProviderModule* module(const SummaryProviderConfiguration& configuration) const;
    QString title(const SummaryProviderConfiguration& configuration) const;
    void rebuildRows();
    void rebuildAddMenu();
    void showDetails();
    void showCheck(const SummaryProviderConfiguration& configuration);
    // Tab as the page is drawn, after the rows or the provider's fields were made again.
    void orderFocusChain();
    // The shown provider's fields leave; the focus they held goes on (takeFocusLeftWithView).
    void dropProviderView();
    void takeFocusLeftWithView();

    SettingsPageModel& model_;
    const SettingsViewRegistry& views_;
    SettingsFieldBinder fields_;
    SwitchHeader* switch_;
    QWidget* block_;
    QScrollArea* providerList_ = nullptr;
    QVBoxLayout* rowsLayout_;
    std::vector<ProviderRow> rows_;
    std::vector<std::string> shownRows_;
    std::optional<std::string> shownSelection_;
    QToolButton* add_;
    QToolButton* emptyAdd_;
    QPushButton* remove_;
    QWidget* details_;
    QWidget* emptyState_;
    QLabel* empty_;
    QLabel* detailsIcon_;
    QLabel* detailsTitle_;
    QVBoxLayout* providerSlot_;
    SummaryProviderSettingsView* providerView_ = nullptr;
    QLabel* unsupported_;
    std::optional<std::pair<std::string, int>> shownProvider_;  // id and kind of the embedded view
    // Rows or fields were made since the Tab order was last set.
    bool chainStale_ = true;
    // The focus goes on to the provider's fields shown next: the fields that held it were taken
    // away, or a provider was added by mouse.
    bool focusLeftWithView_ = false;
    QPushButton* check_;
    RoundedBox* banner_;
    QLabel* bannerIcon_;
    QLabel* bannerText_;
    QPlainTextEdit* speakerContext_;
};

}  // namespace corvane
