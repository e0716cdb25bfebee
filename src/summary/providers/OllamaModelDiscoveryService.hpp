#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/Error.hpp"
#include "core/networking/HTTPTransport.hpp"
#include "summary/providers/OllamaConfig.hpp"

namespace corvane {

// Why the local Ollama server could not be asked.
class OllamaModelDiscoveryError : public CorvaneError {
  public:
    enum class Kind { unavailable, noModels };

    static OllamaModelDiscoveryError unavailable(std::string_view detail);
    // A transfer failure reads as one sentence in the interface language, not the library's text.
    static OllamaModelDiscoveryError unavailable(const HTTPTransportError& failure);
    static OllamaModelDiscoveryError noModels();

    Kind kind() const { return kind_; }
    // What the settings pane shows; what() stays English for the log.
    const std::string& localizedDescription() const { return localizedDescription_; }

  private:
    OllamaModelDiscoveryError(Kind kind, const std::string& message, std::string localizedDescription)
        : CorvaneError(message), kind_(kind), localizedDescription_(std::move(localizedDescription)) {}
    Kind kind_;
    std::string localizedDescription_;
};

// One entry of the settings view's model list.
struct OllamaModel {
    std::string id;
    std::string name;
    bool operator==(const OllamaModel&) const = default;
};

// Lists the models of the local Ollama server and the context lengths a model supports and
// runs with. Keeps no mutable state; calls may overlap.
class OllamaModelDiscoveryService {
  public:
    struct ContextInfo {
        std::optional<std::int64_t> runningContextLength;    // "/api/ps"
        std::optional<std::int64_t> modelMaxContextLength;   // "/api/show" model_info
        std::optional<std::int64_t> modelfileContextLength;  // "/api/show" parameters
        bool operator==(const ContextInfo&) const = default;
    };

    // A null session is the process-wide curl transport.
    explicit OllamaModelDiscoveryService(std::shared_ptr<HTTPTransport> urlSession = nullptr,
                                         std::string baseURL = std::string(OllamaDefaults::baseURLString));

    // The installed models' names, without duplicates, sorted; never empty.
    std::vector<std::string> fetchModels() const;
    // Asks "/api/ps" and "/api/show" at once; the first failure (ps before show) is thrown.
    ContextInfo fetchContextInfo(std::string_view model) const;

    // The "num_ctx" of Modelfile parameter lines, when one line sets it.
    static std::optional<std::int64_t> parseModelfileContextLength(
        const std::optional<std::string>& parameters);

  private:
    std::optional<std::int64_t> fetchRunningContextLength(std::string_view model) const;
    ContextInfo fetchShowContextInfo(std::string_view model) const;
    std::string fetch(const HTTPRequest& request) const;

    std::shared_ptr<HTTPTransport> urlSession_;
    std::string baseURL_;
};

}  // namespace corvane
