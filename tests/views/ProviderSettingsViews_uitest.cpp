// The summary providers' settings views over a plain configuration binding, and the Ollama view
// against a loopback Ollama double.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "core/networking/CurlHTTPTransport.hpp"
#include "summary/providers/CLIConfig.hpp"
#include "summary/providers/OllamaConfig.hpp"
#include "summary/providers/OpenAICompatibleConfig.hpp"
#include "support/OllamaServerDouble.hpp"
#include "support/QtApplication.hpp"
#include "views/components/ChoicePicker.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/SegmentedPicker.hpp"
#include "views/settings/CLISettingsView.hpp"
#include "views/settings/OllamaSettingsView.hpp"
#include "views/settings/OpenAICompatibleSettingsView.hpp"
#include "views/settings/PromptTextEdit.hpp"
#include "views/settings/SummaryProviderSettingsControls.hpp"
#include "views/settings/SummaryProviderSettingsViewContext.hpp"

namespace corvane {
namespace {

// Runs as a static initializer, because googletest sets environments up when the run starts and a
// widget can't be built before the application object exists. The framework takes ownership of the
// environment, so kQt must not be deleted.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment);

// The dashboard's side of a provider view: one entry and its unsaved key, counting writes.
struct Host {
    explicit Host(SummaryProviderConfiguration value) : entry(std::move(value)) {}

    SummaryProviderConfiguration entry;
    std::string key;
    // Rises by one with each call of the entry's setter, even for an equal value; a new key leaves
    // it alone. Zero therefore proves that the view never wrote the entry.
    int writes = 0;

    // The lambdas hold this, so the Host must outlive the view and stay where it is in memory. The
    // tests declare it ahead of the view, so it is destroyed after it.
    SummaryProviderSettingsViewContext context() {
        return {{[this] { return entry; },
                 [this](SummaryProviderConfiguration value) {
                     ++writes;
                     entry = std::move(value);
                 }},
                {[this] { return key; }, [this](std::string value) { key = std::move(value); }}};
    }
};

// Replaces the whole text by key events, because setText emits no textEdited and a view listening
// for that signal would miss the change. An empty text needs Backspace on the selection: keyClicks
// with nothing to type sends no event and the old text would stay.
void type(QLineEdit& edit, const QString& text) {
    edit.setFocus();
    edit.selectAll();
    if (text.isEmpty())
        QTest::keyClick(&edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(&edit, text);
}

TEST(ProviderSettingsControls, OptionalBindingsShowTheDefaultAndWriteWhatIsGiven) {
    std::optional<std::string> text;
    const auto binding = SummaryProviderSettingsControls::optionalStringBinding(
        {[&] { return text; }, [&](std::optional<std::string> value) { text = std::move(value); }},
        "default");
    EXPECT_EQ(binding.get(), "default");
    EXPECT_FALSE(text.has_value());  // shown, not written
    binding.set("  padded  ");
    EXPECT_EQ(text, "  padded  ");
    // An empty string is a value of its own, stored as an engaged optional, so the next get gives
    // "" and not "default". The default stands in for nullopt alone.
    binding.set("");
    EXPECT_EQ(text, std::optional<std::string>(""));
    EXPECT_EQ(binding.get(), "");

    std::optional<std::int64_t> number;
    const auto integer = SummaryProviderSettingsControls::optionalIntBinding(
        {[&] { return number; }, [&](std::optional<std::int64_t> value) { number = value; }}, 32768);
    EXPECT_EQ(integer.get(), 32768);
    integer.set(7);
    EXPECT_EQ(number, 7);
}

TEST(OpenAICompatibleSettingsViewTest, FieldsWriteUntrimmedAndTheKeyOnlyToTheKeyBinding) {
    Host host(openAIProviderConfiguration());
    // Cleared first, so that what the view shows below must be its own defaults and not values the
    // factory put in the entry.
    setOpenAIAPIURL(host.entry, std::nullopt);
    setOpenAIModel(host.entry, std::nullopt);
    setOpenAIPrompt(host.entry, std::nullopt);
    OpenAICompatibleSettingsView view(host.context());
    view.show();
    EXPECT_TRUE(view.apiURLField()->text().isEmpty());
    EXPECT_TRUE(view.apiURLField()->placeholderText().endsWith("/v1/chat/completions"));
    EXPECT_EQ(view.modelField()->placeholderText(), "openai/gpt-4o");
    EXPECT_EQ(view.apiKeyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view.promptField()->toPlainText().toStdString(), OpenAICompatibleDefaults::prompt);
    EXPECT_EQ(host.writes, 0);  // defaults are shown, not written

    type(*view.apiURLField(), " http://127.0.0.1:9/v1/chat/completions ");
    EXPECT_EQ(openAIAPIURL(host.entry), " http://127.0.0.1:9/v1/chat/completions ");
    // Typing "m" first matters, since erasing a field that is already empty changes nothing and
    // sends no edit. The Backspace then has to store an empty string, not nullopt.
    type(*view.modelField(), "m");
    type(*view.modelField(), "");
    EXPECT_EQ(openAIModel(host.entry), std::optional<std::string>(""));
    EXPECT_EQ(host.entry.provider, SummaryProvider::openAICompatible);

    // Taken after the edits above, so the comparison below isolates what typing the key does to
    // the entry: nothing.
    const auto payload = host.entry.payload;
    type(*view.apiKeyField(), "sk-secret ");
    EXPECT_EQ(host.key, "sk-secret ");
    EXPECT_EQ(host.entry.payload, payload);
    EXPECT_EQ(openAIAPIKey(host.entry), "");
}

TEST(CLISettingsViewTest, TheWarningIsAlwaysShownAndAPresetWritesOnlyItself) {
    for (const char* preset : {"codex", "claude", "opencode", "custom", "something-else"}) {
        Host host(cliProviderConfiguration(preset, ""));
        CLISettingsView view(host.context());
        view.show();
        EXPECT_TRUE(view.warningBanner()->isVisible()) << preset;
        EXPECT_TRUE(
            view.warningText()->text().startsWith("CLI providers receive the full meeting transcript."));
        EXPECT_TRUE(view.warningText()->wordWrap());
    }

    // The warning's text reads at the 4.5:1 contrast text needs, on the banner as drawn.
    {
        Host host(cliProviderConfiguration("codex", ""));
        CLISettingsView view(host.context());
        view.resize(440, 300);
        view.show();
        const QImage banner = view.warningBanner()->grab().toImage();
        // Sampled near the right edge at half height, since the ratio needs plain banner and no
        // glyph. The position comes from the image's own size in device pixels, so it holds on a
        // scaled display too.
        const QColor background = banner.pixelColor(banner.width() - 3, banner.height() / 2);
        const QColor ink = view.warningText()->palette().color(QPalette::WindowText);
        const auto luminance = [](const QColor& color) {
            const auto channel = [](double value) {
                return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
                   0.0722 * channel(color.blueF());
        };
        // The background is on top of the fraction, so dark ink on a lighter banner is expected;
        // the reverse would come out below 1. On pure white the ink's luminance may be at most
        // 1.05 / 4.5 - 0.05, about 0.183.
        EXPECT_GE((luminance(background) + 0.05) / (luminance(ink) + 0.05), 4.5);
    }

    Host host(cliProviderConfiguration("custom", "my-tool --flag"));
    CLISettingsView view(host.context());
    view.show();
    EXPECT_EQ(view.commandField()->text(), "my-tool --flag");
    // Calls the signal directly in place of opening the list. The command line must stay in the
    // entry, and its field stays enabled under a preset other than "custom".
    view.presetPicker()->activated(0);  // "Codex"
    EXPECT_EQ(cliCommandPreset(host.entry), "codex");
    EXPECT_EQ(cliCommandLine(host.entry), "my-tool --flag");
    EXPECT_TRUE(view.commandField()->isEnabled());
    type(*view.commandField(), " other ");
    EXPECT_EQ(cliCommandLine(host.entry), " other ");
}

// The command keeps a usable width: beside the preset where the details column holds both, under
// it at the column's full width where it does not (the window's smallest size leaves about 390).
TEST(CLISettingsViewTest, TheCommandFieldIsNeverASlitBesideThePreset) {
    for (const int width : {390, 440, 760}) {
        SCOPED_TRACE(width);
        Host host(cliProviderConfiguration("codex", ""));
        CLISettingsView view(host.context());
        view.resize(width, 400);
        view.show();
        // Lets posted layout requests run before geometry is read; without it the positions could
        // be stale.
        QCoreApplication::processEvents();
        QWidget* command = view.commandField();
        QWidget* preset = view.presetPicker();
        EXPECT_GE(command->width(), 280);
        const int commandTop = command->mapTo(&view, QPoint(0, 0)).y();
        const int presetTop = preset->mapTo(&view, QPoint(0, 0)).y();
        if (width >= 760) {
            EXPECT_EQ(commandTop, presetTop) << "side by side where both fit";
        } else {
            EXPECT_GT(commandTop, presetTop + preset->height()) << "under the preset";
            // Up to 40 pixels may go to what surrounds the field: at 390 the command must be at
            // least 350 wide, at 440 at least 400.
            EXPECT_GE(command->width(), width - 40);
        }
        EXPECT_LE(command->mapTo(&view, QPoint(command->width(), 0)).x(), view.width());
    }
}

TEST(CLISettingsViewTest, AStoredPresetMatchingNoChoiceIsKept) {
    Host host(cliProviderConfiguration("gemini", ""));
    CLISettingsView view(host.context());
    view.show();
    // Neither the first fill nor a later refresh may put a known choice in place of the stored
    // one. The picker shows no selection (-1) and gains no fifth entry for it.
    view.refresh();
    EXPECT_EQ(view.presetPicker()->currentIndex(), -1);
    EXPECT_EQ(view.presetPicker()->count(), 4);
    EXPECT_EQ(host.writes, 0);
    EXPECT_EQ(cliCommandPreset(host.entry), "gemini");
}

TEST(OllamaSettingsViewModelTest, ContextLengthsReadShort) {
    // A multiple of 1024 is divided and gets a "k", so 131072 reads 128k and even 0 reads 0k.
    // Others are printed whole: 16000 / 1024 is 15.625, so the digits stay and nothing is rounded.
    const std::pair<std::int64_t, const char*> cases[] = {{32768, "32k"}, {131072, "128k"}, {16000, "16000"},
                                                          {0, "0k"},      {1024, "1k"},     {1000, "1000"}};
    for (const auto& [length, text] : cases)
        EXPECT_EQ(OllamaSettingsViewModel::formatContextLength(length), text);
    // The three values are, in order, the loaded model's context, the model's maximum and the
    // Modelfile's num_ctx. Each has its own words when it is missing: "not loaded", "unknown" and
    // "not set".
    EXPECT_EQ(OllamaSettingsViewModel::contextSummary({8192, 131072, std::nullopt}, 65536),
              "Requested: 64k. Current Ollama: 8k. Model max: 128k. Modelfile num_ctx: not set.");
    EXPECT_EQ(
        OllamaSettingsViewModel::contextSummary({}, 16000),
        "Requested: 16000. Current Ollama: not loaded. Model max: unknown. Modelfile num_ctx: not set.");
}

class OllamaSettingsViewTest : public ::testing::Test {
  protected:
    // Discovery goes to the base URL given here, apart from the entry's chat endpoint. That keeps
    // the tests on the double's address though the endpoint field shows port 11434.
    std::shared_ptr<const OllamaModelDiscoveryService> service(const std::string& baseURL) {
        return std::make_shared<const OllamaModelDiscoveryService>(std::make_shared<CurlHTTPTransport>(),
                                                                   baseURL);
    }
    QString status(OllamaSettingsView& view) {
        return view.statusLine()->isVisible() ? view.statusLine()->text() : "";
    }

    test::OllamaServerDouble ollama;
};

TEST_F(OllamaSettingsViewTest, AnEmptyModelFallsBackToTheFirstInstalledOneAndItsContextIsReported) {
    ollama.setModels({{.name = "llama3",
                       .runningContextLength = 8192,
                       .modelInfo = {{"llama.context_length", 131072}},
                       .parameters = "num_ctx 16384"},
                      {.name = "qwen"}});
    Host host(ollamaProviderConfiguration());
    OllamaSettingsView view(host.context(), service(ollama.baseURL()));
    EXPECT_EQ(view.modelPicker()->itemText(0), "Choose a model");
    EXPECT_EQ(view.contextPicker()->checkedIndex(), 1);  // 32k
    EXPECT_EQ(view.splitAfterPicker()->currentText(), "16k");
    EXPECT_EQ(view.chunkPicker()->currentText(), "12k");
    EXPECT_EQ(view.endpointField()->text(), "http://127.0.0.1:11434/api/chat");
    EXPECT_FALSE(view.endpointField()->isEnabled());
    // The details' width beside the provider list: the picker keeps its 220, the endpoint field
    // shows the address from its start.
    view.resize(440, 400);
    view.show();
    EXPECT_EQ(view.modelPicker()->width(), 220);
    EXPECT_EQ(view.endpointField()->cursorPosition(), 0);
    EXPECT_GE(view.endpointField()->width(), 100);
    // Showing the view starts discovery. These two checks must come before the QTRY line, which
    // runs the event loop and lets the answer in.
    EXPECT_EQ(view.refreshButton()->text(), "Refreshing\u2026");
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    // In units of 1024: 8192 is the running context, 131072 the maximum and 16384 the num_ctx in
    // the parameters. The figures are llama3's, so they also show that the fallback took place.
    QTRY_COMPARE(status(view),
                 QString("Requested: 32k. Current Ollama: 8k. Model max: 128k. Modelfile num_ctx: 16k."));
    EXPECT_EQ(ollamaModel(host.entry), "llama3");
    EXPECT_EQ(view.modelPicker()->count(), 2);
    EXPECT_EQ(view.modelPicker()->currentText(), "llama3");
    EXPECT_TRUE(view.refreshButton()->isEnabled());

    // "Context" asks again and reports the new request; "Split after" writes only.
    const auto requests = ollama.requests().size();
    view.splitAfterPicker()->activated(3);
    EXPECT_EQ(ollamaChunkThreshold(host.entry), 32000);
    // Gives a wrongly sent request time to reach the double; comparing at once would pass even
    // with one on its way.
    QTest::qWait(50);
    EXPECT_EQ(ollama.requests().size(), requests);
    view.contextPicker()->button(2)->click();
    EXPECT_EQ(ollamaContextLength(host.entry), 65536);
    QTRY_VERIFY(status(view).startsWith("Requested: 64k."));
}

TEST_F(OllamaSettingsViewTest, AnInstalledModelIsLeftAloneAndAStrayNumberLeavesItsPickerEmpty) {
    ollama.setModels({{.name = "llama3"}, {.name = "qwen"}});
    Host host(ollamaProviderConfiguration());
    setOllamaModel(host.entry, "qwen");
    // 10000 is not among the picker's sizes. It must show as no selection and stay in the entry,
    // not be moved to a neighbour.
    setOllamaChunkSize(host.entry, 10000);
    OllamaSettingsView view(host.context(), service(ollama.baseURL()));
    view.show();
    QTRY_VERIFY(view.refreshButton()->isEnabled());
    EXPECT_EQ(host.writes, 0);
    EXPECT_EQ(view.modelPicker()->currentText(), "qwen");
    EXPECT_EQ(view.chunkPicker()->currentIndex(), -1);
    EXPECT_FALSE(view.statusLine()->isVisible());
}

TEST_F(OllamaSettingsViewTest, WithoutAServerTheErrorShowsAndTheModelStays) {
    // Borrows the address of a double that is gone by the time the view asks, so nobody listens
    // there.
    std::string closed;
    {
        test::OllamaServerDouble gone;
        closed = gone.baseURL();
    }
    Host host(ollamaProviderConfiguration());
    setOllamaModel(host.entry, "mine");
    OllamaSettingsView view(host.context(), service(closed));
    view.show();
    QTRY_VERIFY(status(view).startsWith("Could not connect to local Ollama: "));
    EXPECT_EQ(ollamaModel(host.entry), "mine");
    EXPECT_EQ(view.modelPicker()->count(), 0);

    // A server that answers with no models has its own message, apart from a failed connection.
    // With no first model to fall back to, the entry isn't written.
    ollama.setModels({});
    Host empty(ollamaProviderConfiguration());
    OllamaSettingsView none(empty.context(), service(ollama.baseURL()));
    none.show();
    QTRY_COMPARE(status(none), QString("Ollama is running, but no local models were found."));
    EXPECT_EQ(empty.writes, 0);
}

}  // namespace
}  // namespace corvane
