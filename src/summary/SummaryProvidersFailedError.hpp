#pragma once
#include <exception>
#include <string>
#include <vector>

#include "core/common/Error.hpp"

namespace corvane {

class SummaryProviderRegistry;

// Every enabled provider failed, each for its own reason: the first one's HTTP 500 matters as
// much as the last fallback's missing command. what() names each provider with the short
// reason, in the order they were tried.
class SummaryProvidersFailedError : public CorvaneError {
  public:
    struct Attempt {
        std::string title;  // the provider as its module names it, in English
        std::exception_ptr error;
    };

    explicit SummaryProvidersFailedError(std::vector<Attempt> attempts);
    const std::vector<Attempt>& attempts() const { return attempts_; }

  private:
    std::vector<Attempt> attempts_;
};

// Why one provider failed, briefly: "HTTP 500", "exit code 127: codex: command not found". The
// English text, or the same in the interface language.
std::string summaryFailureReason(const std::exception_ptr& error, bool inInterfaceLanguage);

// Why a summary could not be made, as the user reads it: each provider that was tried with its
// short reason, in order ("OpenAI-compatible: HTTP 500; CLI: exit code 127: …"), in the
// interface language; one error that no provider gave keeps its own description.
std::string localizedSummaryFailure(const std::exception_ptr& error);

}  // namespace corvane
