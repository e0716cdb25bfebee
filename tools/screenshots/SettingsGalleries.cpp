// The Settings pane at each tab, in the content area, over a fixed settings page model.
#include <QScrollArea>
#include <QTimer>

#include "Galleries.hpp"
#include "calendar/CalDAVErrorText.hpp"
#include "calendar/CalendarSyncError.hpp"
#include "core/localization/Localized.hpp"
#include "core/notifications/InAppNotificationStore.hpp"
#include "dashboard/DashboardNavigation.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/FakeSettingsPageModel.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/settings/SettingsPane.hpp"
#include "views/settings/SettingsViewRegistry.hpp"
#include "views/window/DashboardContentArea.hpp"

namespace corvane::screenshots {
namespace {

// Everything the pictures show: providers with a check result, a connected calendar, models
// present, unsaved changes.
test::FakeSettingsPageModel* fixture(QObject* owner) {
    // The model is made without a parent and handed to owner on the next line, so the owner's
    // destruction frees it and callers must not delete the returned pointer.
    auto* model = new test::FakeSettingsPageModel;
    model->setParent(owner);
    auto& copy = model->copy;
    copy.summaryEnabled = true;
    copy.summarySpeakerContext = "Anna (microphone) hosts; the rest are customers.";
    auto openAI = openAIProviderConfiguration();
    openAI.id = "provider-openai";
    setOpenAIAPIURL(openAI, "https://api.example.com/v1/chat/completions");
    setOpenAIModel(openAI, "openai/gpt-4o");
    auto ollama = ollamaProviderConfiguration();
    ollama.id = "provider-ollama";
    auto cli = cliProviderConfiguration("claude", "");
    cli.id = "provider-cli";
    cli.enabled = false;
    // The entry ids tie the fixture together: the API key and the check result are stored under
    // "provider-openai", and selectedID names one of these three entries. Rename an id here and
    // those keys, as well as the ids the pane makers pass, must follow.
    copy.summaryProviderEntries = {openAI, ollama, cli};
    copy.summaryProviderAPIKeys["provider-openai"] = "sk-example";
    model->providers.selectedID = "provider-openai";
    model->providers.results["provider-openai"] = {SummaryProviderDiagnosticResult::Status::success,
                                                   localized("Connection OK. Model answered successfully.")};
    copy.calDAVEnabled = true;
    copy.caldavURL = "https://caldav.example.com/calendars/anna/";
    copy.caldavUsername = "anna@example.com";
    copy.caldavPassword = std::string(SettingsWorkingCopy::storedPasswordMask);
    copy.calDAVCalendarID = "work";
    copy.calendarAutopilotEnabled = true;
    model->calendar.calendars = {{"work", "Work", "/calendars/anna/work/"},
                                 {"family", "Family", "/calendars/anna/family/"}};
    model->calendar.status = StatusLine::info("Calendars loaded.");
    // The signature is computed from the copy as it stands at this line, so the calendar fields
    // are filled in first. Changing one of the fields it covers further down would leave the
    // verified signature out of step with the copy.
    model->calendar.verifiedSignature = copy.calendarConnectionSignature();
    // Designated initialisers must keep the order in which the struct declares its members.
    model->models.status = {.modelsDirectoryURL = "/home/anna/.local/share/corvane/stt-models",
                            .isInstalled = true,
                            .installedSizeBytes = 38'400'000,
                            .missingRelativePaths = {},
                            .unavailableRelativePaths = {}};
    copy.fluidAudioSTTSpeakersMode = "fixed";
    copy.fluidAudioSTTSpeakersCount = 3;
    copy.localHTTPAPIEnabled = true;
    copy.localApiKey = "3f906f67788df9a455dc18fb995b1011";
    model->unsaved = true;
    return model;
}

// Builds one picture: a content area, a navigation already standing on the wanted tab, the fixture
// with this picture's changes, then the pane over both. The selected argument must be one of the
// provider ids from fixture(), and without a calendarStatus the fixture's "Calendars loaded."
// stays.
std::unique_ptr<QWidget> settingsPane(SettingsCategory category, const char* selected = "provider-openai",
                                      std::optional<StatusLine> calendarStatus = std::nullopt) {
    auto area = std::make_unique<DashboardContentArea>();
    area->setAutoFillBackground(true);
    ViewStyle::setColor(*area, QPalette::Window, CVDesign::contentBackground());
    auto* navigation = new DashboardNavigation(std::make_shared<InAppNotificationStore>(),
                                               DashboardPane::settings, category);
    // The pane receives the navigation and the model by reference and is not given ownership of
    // them, so both are parented to the area and live as long as the returned widget.
    navigation->setParent(area.get());
    auto* model = fixture(area.get());
    model->providers.selectedID = selected;
    if (calendarStatus) model->calendar.status = std::move(*calendarStatus);
    // The outcome of the last action shows on the App tab, where its buttons are.
    if (category == SettingsCategory::app)
        model->status = StatusLine::info(localized("Config exported with empty password/API key fields."));
    // One registry serves every settings picture. It is static because the pane is handed a
    // reference to it and outlives this call.
    static const SettingsViewRegistry views = SettingsViewRegistry::standard();
    // The model is complete before the pane is built over it. A change made later is announced
    // with publish(), as makeSettingsRestoredPane does.
    area->setPaneView(DashboardPane::settings, new SettingsPane(*navigation, *model, views));
    area->showPane(DashboardPane::settings);
    return area;
}

}  // namespace

std::unique_ptr<QWidget> makeSettingsSummaryPane() {
    return settingsPane(SettingsCategory::summary);
}
// The CLI entry is the one the fixture turns off, so this picture shows a disabled provider
// selected.
std::unique_ptr<QWidget> makeSettingsSummaryCLIPane() {
    return settingsPane(SettingsCategory::summary, "provider-cli");
}
std::unique_ptr<QWidget> makeSettingsSummaryOllamaPane() {
    return settingsPane(SettingsCategory::summary, "provider-ollama");
}
std::unique_ptr<QWidget> makeSettingsTranscriptionPane() {
    return settingsPane(SettingsCategory::transcription);
}
std::unique_ptr<QWidget> makeSettingsCalendarPane() {
    return settingsPane(SettingsCategory::calendar);
}
// The check's longest text: the calendar ID found only outside the account's home.
std::unique_ptr<QWidget> makeSettingsCalendarCheckFailedPane() {
    // The description function takes an exception pointer, so the error is wrapped directly and
    // nothing has to be thrown and caught.
    const auto failure = std::make_exception_ptr(CalendarSyncError::calendarOutsideHome(
        "work", "https://caldav.example.com/calendars/team-berlin/work/", {"family", "personal"}));
    return settingsPane(SettingsCategory::calendar, "provider-openai",
                        StatusLine::error(localizedCalDAVErrorDescription(failure)));
}
// The line a settings file restored under the open pane leaves, drawn at the window's sizes:
// it comes into view under the tab's last field.
std::unique_ptr<QWidget> makeSettingsRestoredPane() {
    auto area = settingsPane(SettingsCategory::summary);
    // The search by type works because fixture() parented the model to the area, and settingsPane
    // creates just one.
    auto* model = area->findChild<test::FakeSettingsPageModel*>();
    model->unsaved = false;
    // A zero timer fires once events are processed, which main does after sizing and showing the
    // widget, so the status arrives in a pane that already has its final size. With the model as
    // context, the callback is dropped if the model is destroyed first.
    QTimer::singleShot(0, model, [model] {
        model->status = StatusLine::info(
            localized("The settings file changed outside the dashboard: the pane shows what it holds now.") +
            " " + localized("Changed: %@.", localized("Providers") + ", " + localized("Speaker context")));
        model->publish();
    });
    return area;
}
// For this category settingsPane also sets the model's own status, so the export message appears
// without further work here.
std::unique_ptr<QWidget> makeSettingsAppPane() {
    return settingsPane(SettingsCategory::app);
}
std::unique_ptr<QWidget> makeSettingsAutomationPane() {
    return settingsPane(SettingsCategory::automation);
}

}  // namespace corvane::screenshots
