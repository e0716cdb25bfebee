/*
 * Turns the failures collected from several summary providers into one line of text, in English
 * for what() or in the interface language for the user. joined and summaryFailureReason call each
 * other: the list asks for the reason of each entry, and an entry that itself holds a provider
 * list is expanded through joined again. The helpers translate fixed phrases, fill in numbers and
 * shorten a command's error output. No state is shared; the language flag is passed down through
 * each call.
 */
#include "summary/SummaryProvidersFailedError.hpp"

#include "core/common/Unicode.hpp"
#include "core/localization/Localized.hpp"
#include "summary/SummarizationError.hpp"

namespace corvane {
namespace {

// Enough of a command's own last words to recognise them in one line.
constexpr std::size_t kExcerptCharacters = 80;

// Attempts keep the order of the vector. Two of them give "OpenAI-compatible: HTTP 500; CLI: the
// summary was empty", and an empty vector gives an empty string.
std::string joined(const std::vector<SummaryProvidersFailedError::Attempt>& attempts,
                   bool inInterfaceLanguage) {
    std::string text;
    for (const auto& attempt : attempts) {
        if (!text.empty()) text += "; ";
        text += (inInterfaceLanguage ? localized(attempt.title.c_str()) : attempt.title) + ": " +
                summaryFailureReason(attempt.error, inInterfaceLanguage);
    }
    return text;
}

std::string withArgument(const char* english, const std::string& argument, bool inInterfaceLanguage) {
    return inInterfaceLanguage ? localized(english, argument) : filledIn(english, argument);
}

// The last line the command wrote to its error stream, cut to a glance.
std::string lastLine(const std::string& output) {
    // Trimming first matters: output that ends in a line feed would otherwise have an empty last
    // line.
    const std::string_view trimmed = Unicode::trimWhitespace(output);
    const auto start = trimmed.find_last_of('\n');
    std::string line(
        Unicode::trimWhitespace(start == std::string_view::npos ? trimmed : trimmed.substr(start + 1)));
    // Counted in graphemes, so a cut does not split an accented letter or emoji. A line of exactly
    // 80 stays whole; one of 81 keeps 80 and gains the ellipsis.
    if (Unicode::graphemeCount(line) > kExcerptCharacters)
        line = std::string(Unicode::prefixGraphemes(line, kExcerptCharacters)) + "…";
    return line;
}

}  // namespace

// The base class is initialised before attempts_, so joined reads the vector before it is moved
// from.
SummaryProvidersFailedError::SummaryProvidersFailedError(std::vector<Attempt> attempts)
    : CorvaneError("Every summary provider failed: " + joined(attempts, false) + "."),
      attempts_(std::move(attempts)) {}

// The pointer must not be null, because rethrow_exception requires a held exception.
std::string summaryFailureReason(const std::exception_ptr& error, bool inInterfaceLanguage) {
    const auto text = [inInterfaceLanguage](const char* english) {
        return inInterfaceLanguage ? localized(english) : std::string(english);
    };
    try {
        std::rethrow_exception(error);
    } catch (const SummarizationError& failure) {
        using Kind = SummarizationError::Kind;
        switch (failure.kind()) {
            case Kind::server:
            case Kind::http:
                return "HTTP " + std::to_string(failure.statusCode().value_or(0));
            case Kind::network:
                return text("no connection to the server");
            case Kind::cliFailed: {
                std::string reason = withArgument(
                    "exit code %@", std::to_string(failure.exitCode().value_or(-1)), inInterfaceLanguage);
                if (const std::string said = lastLine(failure.cliStandardError()); !said.empty())
                    reason += ": " + said;
                return reason;
            }
            case Kind::cliTimeout:
                return withArgument("no answer within %@ s",
                                    std::to_string(failure.timeoutSeconds().value_or(0)),
                                    inInterfaceLanguage);
            case Kind::cliOutputTooLarge:
                return text("the answer was too large");
            case Kind::lowQualitySummary:
                return text("the summary was unusable");
            case Kind::invalidResponse:
                return text("the answer could not be read");
            case Kind::emptySummary:
                return text("the summary was empty");
            case Kind::missingConfiguration:
                return text("the settings are incomplete");
            case Kind::apiUnavailable:
                return text("no provider is enabled");
        }
    } catch (const SummaryProvidersFailedError& failure) {
        return joined(failure.attempts(), inInterfaceLanguage);
    } catch (...) {
    }
    // Reached for exceptions of other types, which the empty handler above lets through to their
    // own description.
    return errorDescription(error);
}

std::string localizedSummaryFailure(const std::exception_ptr& error) {
    return summaryFailureReason(error, true);
}

}  // namespace corvane
