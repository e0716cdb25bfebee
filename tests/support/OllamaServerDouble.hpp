#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackHTTPServer.hpp"

namespace corvane::test {

// An Ollama server on 127.0.0.1 that speaks the endpoints the provider uses: POST /api/chat
// (one JSON answer, "stream" must be false), GET /api/tags, GET /api/ps and POST /api/show.
// A chat request without "Content-Type: application/json", with an Authorization header, or
// without "model", two messages and "options.num_ctx" gets 400. Scripted replies answer the
// next requests of any endpoint first; every request is recorded.
class OllamaServerDouble {
  public:
    using Reply = LoopbackHTTPServer::Reply;
    // The chat answer for a request body.
    using Responder = std::function<std::string(const nlohmann::json& request)>;

    struct Model {
        std::string name;
        std::optional<std::int64_t> runningContextLength;  // listed by /api/ps when set
        nlohmann::json modelInfo = nlohmann::json::object();
        std::optional<std::string> parameters;
    };

    OllamaServerDouble();

    // "http://127.0.0.1:<port>", what the provider takes as its base address.
    std::string baseURL() const { return server_.url(""); }

    void enqueue(Reply reply);
    void setResponder(Responder responder);
    void setModels(std::vector<Model> models);
    // Every later request of `path` gets this reply (after the script).
    void setReply(std::string path, Reply reply);

    static Reply chatAnswer(std::string_view content);

    std::vector<LoopbackHTTPServer::Request> requests() const { return server_.requests(); }
    // The bodies of the chat requests, in order.
    std::vector<nlohmann::json> chatRequests() const;

  private:
    Reply handle(const LoopbackHTTPServer::Request& request);
    Reply chat(const LoopbackHTTPServer::Request& request);
    Reply show(const LoopbackHTTPServer::Request& request);

    mutable std::mutex mutex_;
    std::vector<Reply> script_;
    Responder responder_;
    std::vector<Model> models_;
    std::map<std::string, Reply> fixedReplies_;
    LoopbackHTTPServer server_;
};

}  // namespace corvane::test
