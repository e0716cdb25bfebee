#pragma once
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackHTTPServer.hpp"

namespace corvane::test {

// A chat-completions service on 127.0.0.1 that speaks what the OpenAI-compatible provider sends
// and reads: POST to one path with "Content-Type: application/json" and "Authorization: Bearer
// <key>", answered with {"choices":[{"message":{"role":"assistant","content":…}}]}. Requests with
// a wrong path, method, content type or key get 404, 405, 415 or 401 before any scripted answer
// is used. Scripted answers go out in order; once they are used up it answers with `content`.
class OpenAICompatibleServerDouble {
  public:
    using Reply = LoopbackHTTPServer::Reply;

    explicit OpenAICompatibleServerDouble(std::string apiKey, std::string path = "/v1/chat/completions");

    // The endpoint as users enter it.
    std::string url() const { return server_.url(path_); }
    std::string url(std::string_view path) const { return server_.url(path); }

    void enqueue(Reply reply);
    // The answer once the script is used up.
    void setContent(std::string content);

    static Reply answer(std::string_view content);
    static Reply answerWithChoices(const nlohmann::json& choices);  // "choices" as given
    static Reply nullContent();
    static Reply noChoices();
    static Reply notJSON();

    // Every request read, the refused ones included.
    std::vector<LoopbackHTTPServer::Request> requests() const { return server_.requests(); }
    std::size_t requestCount() const { return server_.requestCount(); }

  private:
    Reply handle(const LoopbackHTTPServer::Request& request);

    std::string apiKey_;
    std::string path_;
    mutable std::mutex mutex_;
    std::deque<Reply> script_;
    std::string content_ = "Summary of the meeting.";
    LoopbackHTTPServer server_;
};

}  // namespace corvane::test
