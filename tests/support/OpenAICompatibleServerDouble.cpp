/*
 * Plays a chat-completions endpoint whose answers a test scripts or sets. Each request passes the
 * checks in handle() on a connection thread, and only then is the script or the default content
 * read under the mutex. The static builders make well-formed and deliberately odd replies that a
 * test can hand to enqueue().
 */
#include "support/OpenAICompatibleServerDouble.hpp"

namespace corvane::test {

using Reply = OpenAICompatibleServerDouble::Reply;

OpenAICompatibleServerDouble::OpenAICompatibleServerDouble(std::string apiKey, std::string path)
    : apiKey_(std::move(apiKey)), path_(std::move(path)) {
    server_.setHandler([this](const LoopbackHTTPServer::Request& request) { return handle(request); });
}

void OpenAICompatibleServerDouble::enqueue(Reply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void OpenAICompatibleServerDouble::setContent(std::string content) {
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
}

Reply OpenAICompatibleServerDouble::answer(std::string_view content) {
    return answerWithChoices(
        nlohmann::json::array({{{"index", 0},
                                {"finish_reason", "stop"},
                                {"message", {{"role", "assistant"}, {"content", content}}}}}));
}

// Wraps any "choices" value in an otherwise normal completion, so a test can send an empty array
// or entries of the wrong shape.
Reply OpenAICompatibleServerDouble::answerWithChoices(const nlohmann::json& choices) {
    return Reply::json(
        200,
        nlohmann::json{{"id", "chatcmpl-1"}, {"object", "chat.completion"}, {"choices", choices}}.dump());
}

Reply OpenAICompatibleServerDouble::nullContent() {
    return answerWithChoices(
        nlohmann::json::array({{{"message", {{"role", "assistant"}, {"content", nullptr}}}}}));
}

// Leaves the "choices" key out altogether, which differs from sending an empty array.
Reply OpenAICompatibleServerDouble::noChoices() {
    return Reply::json(200, R"({"id":"chatcmpl-1","object":"chat.completion"})");
}

// Status 200 with a body that does not parse, so a client cannot detect the failure from the
// status.
Reply OpenAICompatibleServerDouble::notJSON() {
    return Reply::text(200, "<html>gateway</html>");
}

Reply OpenAICompatibleServerDouble::handle(const LoopbackHTTPServer::Request& request) {
    // The first failed check decides: a wrong path with a wrong key gets 404, not 401. A missing
    // header compares unequal to the expected text and is refused too. The path and key are set
    // only in the constructor, so no lock is needed yet.
    if (request.path != path_) return Reply::json(404, R"({"error":{"message":"not found"}})");
    if (request.method != "POST") return Reply::json(405, R"({"error":{"message":"method not allowed"}})");
    if (request.header("Content-Type") != "application/json")
        return Reply::json(415, R"({"error":{"message":"expected application/json"}})");
    if (request.header("Authorization") != "Bearer " + apiKey_)
        return Reply::json(401, R"({"error":{"message":"Incorrect API key provided"}})");
    std::lock_guard lock(mutex_);
    if (!script_.empty()) {
        Reply reply = std::move(script_.front());
        script_.pop_front();
        return reply;
    }
    return answer(content_);
}

}  // namespace corvane::test
