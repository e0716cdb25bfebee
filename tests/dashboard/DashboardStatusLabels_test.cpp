/*
 * Checks how status and stage keys become label text in English and Russian, and how the two are
 * joined into one summary line. A test creates a ScopedEnvironment, passes it to useLanguage to
 * pick the language, and only then asks DashboardStatusLabels for text. The language is
 * process-wide state, so a lookup made before that step would not be tied to the expected strings.
 */
#include "dashboard/DashboardStatusLabels.hpp"

#include <gtest/gtest.h>

#include "support/ScopedEnvironment.hpp"

// GNU gettext's own change counter, declared by hand with C linkage so that the name matches the
// library's symbol.
extern "C" int _nl_msg_cat_cntr;

namespace corvane {
namespace {

// gettext keeps what it looked up until told that the catalogs may have changed.
void useLanguage(test::ScopedEnvironment& environment, const std::string& language) {
    environment.set("LANGUAGE", language);
    // Without this step the "ru" pass could still be given the English strings cached by the "en"
    // pass.
    ++_nl_msg_cat_cntr;
}

TEST(DashboardStatusLabels, EveryKnownStatusAndStageHasItsLabelInBothLanguages) {
    struct Case {
        const char* key;
        const char* english;
        const char* russian;
    };
    const Case cases[] = {
        {"recording", "Recording", "Запись"},
        {"recorded", "Recorded", "Записано"},
        {"processing", "Processing", "Обработка"},
        {"completed", "Completed", "Готово"},
        {"partial", "Partial", "Частично"},
        {"partial_success", "Partial", "Частично"},
        {"failed", "Failed", "Ошибка"},
        {"interrupted", "Interrupted", "Прервано"},
        {"recording_interrupted", "Interrupted", "Прервано"},
        {"cancelled", "Cancelled", "Отменено"},
        {"skipped", "Skipped", "Пропущено"},
        {"transcribing_system", "Transcribing system audio", "Распознавание системного звука"},
        {"transcribing_mic", "Transcribing microphone", "Распознавание микрофона"},
        {"merging_transcripts", "Merging transcripts", "Объединение расшифровок"},
        {"summarizing", "Summarizing", "Составление сводки"},
        {"converting_audio", "Converting audio", "Преобразование звука"},
        {"packaging", "Packaging", "Упаковка"},
        {"error", "Error", "Ошибка"},
        // The application's own state while no job runs, and a start before its recorder runs.
        {"Recording", "Recording", "Запись"},
        {"Processing", "Processing", "Обработка"},
        {"Error", "Error", "Ошибка"},
        {"starting", "Starting recording", "Запуск записи"},
        // Not keys: shown as they are, never looked up.
        {"complete", "complete", "complete"},
        {"", "", ""},
    };
    test::ScopedEnvironment language;
    // The number picks the expected column: 0 compares with the English text, 1 with the Russian.
    for (const auto& [value, column] : {std::pair{"en", 0}, std::pair{"ru", 1}}) {
        useLanguage(language, value);
        for (const Case& c : cases)
            EXPECT_EQ(DashboardStatusLabels::label(c.key), column == 0 ? c.english : c.russian) << c.key;
    }
}

TEST(DashboardStatusLabels, ActivitySummary) {
    test::ScopedEnvironment language;
    useLanguage(language, "en");
    EXPECT_EQ(DashboardStatusLabels::summaryText("processing", "transcribing_mic"),
              "Transcribing microphone \u00B7 Processing");
    EXPECT_TRUE(DashboardStatusLabels::showsSeparateStatus("processing", "transcribing_mic"));
    EXPECT_EQ(DashboardStatusLabels::summaryText("recording", "recording"), "Recording");
    EXPECT_FALSE(DashboardStatusLabels::showsSeparateStatus("recording", "recording"));
    // Both keys have the label "Processing", yet they count as separate, so the answer can't come
    // from comparing labels.
    EXPECT_TRUE(DashboardStatusLabels::showsSeparateStatus("Processing", "processing"));
    // The third argument follows the label here, but is dropped for the recording pair below.
    EXPECT_EQ(DashboardStatusLabels::summaryText("Error", "error", "No input."), "Error \u00B7 No input.");
    EXPECT_EQ(DashboardStatusLabels::summaryText("recording", "recording", "unused"), "Recording");
    EXPECT_TRUE(DashboardStatusLabels::isRecording("recording", "recording"));
    // A recording stage is enough, even when the status says "processing".
    EXPECT_TRUE(DashboardStatusLabels::isRecording("processing", "recording"));
    EXPECT_FALSE(DashboardStatusLabels::isRecording("processing", "transcribing_mic"));
}

}  // namespace
}  // namespace corvane
