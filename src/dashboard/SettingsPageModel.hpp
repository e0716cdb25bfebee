#pragma once
#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/CalendarInfo.hpp"
#include "core/settings/AutomationSourceID.hpp"
#include "core/settings/SummaryProviderConfiguration.hpp"
#include "dashboard/AutomationSourceSettingsViewContext.hpp"
#include "dashboard/CalendarCheckState.hpp"
#include "dashboard/SettingsWorkingCopy.hpp"
#include "dashboard/StatusLine.hpp"
#include "dashboard/SummaryProviderListState.hpp"
#include "dashboard/TranscriptionModelsState.hpp"

namespace corvane {

class SummaryProviderRegistry;

// What the settings pages read and do: the working copy as one two-way binding, the state the
// pages show and the actions they start. The dashboard's settings section serves it; the pages'
// tests and pictures serve it from plain fields. Reading is abstract; an action that its
// implementation does not serve goes out as the request signal beside it, for whoever owns the
// operation to answer. `changed` redraws every page.
class SettingsPageModel : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // The working copy; every control writes the whole value back, and nothing is stored
    // before `saveSettings`.
    virtual const SettingsWorkingCopy& settingsCopy() const = 0;
    virtual void setSettingsCopy(SettingsWorkingCopy copy) = 0;
    // Changes the working copy in one write: a copy of it, changed, written back.
    void editSettingsCopy(const std::function<void(SettingsWorkingCopy&)>& change);

    // Summary providers.
    virtual const SummaryProviderRegistry& summaryProviderRegistry() const = 0;
    virtual const SummaryProviderListState& summaryProviderList() const = 0;
    // Default: a kind that allows several entries, or one not yet in the list.
    virtual bool canAddSummaryProviderConfiguration(SummaryProvider provider) const;

    // Calendar.
    virtual const CalendarCheckState& calendarCheck() const = 0;
    // The fields are ready and their signature is the verified one.
    bool calendarConnectionVerified() const;
    // Why saving is refused while CalDAV is on (the first of three reasons); none when the
    // calendar settings may be saved.
    std::optional<std::string> calendarSetupMessage() const;

    // Transcription.
    virtual const TranscriptionModelsState& transcriptionModels() const = 0;

    // App, automation and saving.
    // Every automation source of the registry, in its order (the Calendar tab looks for CalDAV).
    virtual std::vector<AutomationSourceID> automationSourceRegistryIDs() const = 0;
    // The automation sources that bring a settings view, in registry order.
    virtual std::vector<AutomationSourceID> automationSourceModuleIDs() const = 0;
    // A binding to the working copy's automation settings.
    AutomationSourceSettingsViewContext automationSourceSettingsViewContext();
    // "http://127.0.0.1:<working port>".
    std::string localAPIBaseURL() const;
    virtual std::string apiDocsURL() const = 0;
    // How the last save, import, export, key replacement or autopilot switch ended.
    virtual const StatusLine& statusLine() const = 0;
    // Takes the status line away (another tab was opened).
    virtual void dismissStatusLine() = 0;
    virtual bool hasUnsavedSettings() const = 0;
    virtual bool canSaveSettings() const = 0;
    // Why the stored settings could not be read into the panes, in the user's words; none once
    // they were (or before the first try).
    virtual std::optional<std::string> settingsReadMessage() const { return std::nullopt; }

    // Actions. Each default sends its request signal.
    virtual void selectSummaryProviderConfiguration(const std::string& id);
    virtual void addSummaryProviderConfiguration(SummaryProvider provider);
    virtual void removeSummaryProviderConfiguration(const std::string& id);
    // -1 up, +1 down; a move past either end does nothing.
    virtual void moveSummaryProviderConfiguration(const std::string& id, int direction);
    virtual void checkSummaryProviderConfiguration(const std::string& id);
    virtual void loadCalendars();
    virtual void selectCalendar(const CalendarInfo& calendar);
    virtual void refreshTranscriptionModelStatus();
    virtual void downloadTranscriptionModels();
    // The file the user chose in the open or save dialog.
    virtual void importSettingsConfig(const std::string& path);
    virtual void exportSettingsConfig(const std::string& path);
    virtual void regenerateLocalApiKey();
    virtual void copyToPasteboard(const std::string& text);
    virtual void openURL(const std::string& address);
    virtual void saveSettings();

  signals:
    void changed();

    void selectSummaryProviderRequested(const std::string& id);
    void addSummaryProviderRequested(corvane::SummaryProvider provider);
    void removeSummaryProviderRequested(const std::string& id);
    void moveSummaryProviderRequested(const std::string& id, int direction);
    void checkSummaryProviderRequested(const std::string& id);
    void loadCalendarsRequested();
    void selectCalendarRequested(const corvane::CalendarInfo& calendar);
    void refreshTranscriptionModelStatusRequested();
    void downloadTranscriptionModelsRequested();
    void importSettingsConfigRequested(const std::string& path);
    void exportSettingsConfigRequested(const std::string& path);
    void regenerateLocalApiKeyRequested();
    void copyToPasteboardRequested(const std::string& text);
    void openURLRequested(const std::string& address);
    void saveSettingsRequested();
};

}  // namespace corvane
