/*
 * Answers Ollama API requests from test-supplied state, running on the loopback server's
 * connection threads. handle() tries the script first, then the fixed replies, then the built-in
 * endpoints, which build their JSON from the model list or the responder. Setters may be called
 * while requests are served, so this state is guarded by the mutex. The HTTP server is the last
 * member and is therefore destroyed first, while the state its handler uses still exists.
 */
#include "support/OllamaServerDouble.hpp"

namespace corvane::test {

using Reply = OllamaServerDouble::Reply;
using Request = LoopbackHTTPServer::Request;

OllamaServerDouble::OllamaServerDouble()
    : responder_([](const nlohmann::json&) { return std::string("OK"); }) {
    server_.setHandler([this](const Request& request) { return handle(request); });
}

void OllamaServerDouble::enqueue(Reply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void OllamaServerDouble::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void OllamaServerDouble::setModels(std::vector<Model> models) {
    std::lock_guard lock(mutex_);
    models_ = std::move(models);
}

void OllamaServerDouble::setReply(std::string path, Reply reply) {
    std::lock_guard lock(mutex_);
    fixedReplies_.insert_or_assign(std::move(path), std::move(reply));
}

Reply OllamaServerDouble::chatAnswer(std::string_view content) {
    return Reply::json(200, nlohmann::json{{"model", "m"},
                                           {"created_at", "2026-03-05T14:00:00Z"},
                                           {"message", {{"role", "assistant"}, {"content", content}}},
                                           {"done", true}}
                                .dump());
}

// Picks by path alone, so chat requests that were refused or answered from the script are
// included. A body that is not JSON stays in the list as a discarded value, which keeps positions
// in step with the requests.
std::vector<nlohmann::json> OllamaServerDouble::chatRequests() const {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : server_.requests())
        if (request.path == "/api/chat")
            bodies.push_back(nlohmann::json::parse(request.body, nullptr, false));
    return bodies;
}

Reply OllamaServerDouble::handle(const Request& request) {
    {
        std::lock_guard lock(mutex_);
        // A scripted reply is used whatever the method, path or body, so even a malformed chat
        // request takes one instead of getting 400.
        if (!script_.empty()) {
            Reply reply = std::move(script_.front());
            script_.erase(script_.begin());
            return reply;
        }
        // Matches the path without its query and for any method. The reply is copied, not taken,
        // so it serves again.
        if (const auto it = fixedReplies_.find(request.path); it != fixedReplies_.end()) return it->second;
    }
    // chat() and show() lock the mutex themselves and it is not recursive, so the block above has
    // to release it first.
    if (request.method == "POST" && request.path == "/api/chat") return chat(request);
    if (request.method == "POST" && request.path == "/api/show") return show(request);
    std::lock_guard lock(mutex_);
    if (request.method == "GET" && request.path == "/api/tags") {
        // Created as an array so that an empty model list is sent as [] and not as null.
        auto list = nlohmann::json::array();
        for (const auto& model : models_)
            list.push_back({{"name", model.name}, {"model", model.name}, {"size", 1}});
        return Reply::json(200, nlohmann::json{{"models", list}}.dump());
    }
    if (request.method == "GET" && request.path == "/api/ps") {
        auto list = nlohmann::json::array();
        for (const auto& model : models_)
            if (model.runningContextLength)
                list.push_back({{"name", model.name},
                                {"model", model.name},
                                {"context_length", *model.runningContextLength}});
        return Reply::json(200, nlohmann::json{{"models", list}}.dump());
    }
    return Reply::text(404, "404 page not found");
}

Reply OllamaServerDouble::chat(const Request& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    // A failed parse yields a discarded value, which is_object() rejects before any member is
    // read. A missing "stream" counts as true and is refused. The content type must match exactly,
    // so one with a charset fails, and a num_ctx of 8192 passes where 8192.0 does not.
    const bool wellFormed =
        request.header("Content-Type") == "application/json" && !request.header("Authorization") &&
        body.is_object() && body.contains("model") && body["model"].is_string() &&
        body.contains("messages") && body["messages"].is_array() && body["messages"].size() == 2 &&
        body.value("stream", true) == false && body.contains("options") &&
        body["options"].contains("num_ctx") && body["options"]["num_ctx"].is_number_integer();
    if (!wellFormed) return Reply::json(400, R"({"error":"invalid chat request"})");
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        // Copied so that it runs without the lock: a responder may call the setters, and a slow
        // one does not hold up other requests.
        responder = responder_;
    }
    return chatAnswer(responder(body));
}

Reply OllamaServerDouble::show(const Request& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (request.header("Content-Type") != "application/json" || !body.is_object() || !body.contains("model"))
        return Reply::json(400, R"({"error":"model is required"})");
    std::lock_guard lock(mutex_);
    for (const auto& model : models_) {
        // Names are compared whole, so "a" does not find "a:latest"; with duplicate names the
        // first entry answers.
        if (model.name != body["model"]) continue;
        nlohmann::json answer{{"model_info", model.modelInfo}, {"details", {{"format", "gguf"}}}};
        if (model.parameters) answer["parameters"] = *model.parameters;
        return Reply::json(200, answer.dump());
    }
    return Reply::json(
        404, nlohmann::json{{"error", "model '" + body["model"].get<std::string>() + "' not found"}}.dump());
}

}  // namespace corvane::test
