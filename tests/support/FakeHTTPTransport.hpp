#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <variant>
#include <vector>

#include "core/networking/HTTPTransport.hpp"

namespace corvane::test {

// An HTTPTransport that answers from a script, in order, and records every request it got.
// Running out of script is a test bug and throws std::logic_error.
class FakeHTTPTransport final : public HTTPTransport {
  public:
    using Outcome = std::variant<HTTPResponse, HTTPTransportError>;

    void enqueue(Outcome outcome) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(outcome));
    }
    void enqueue(int statusCode, std::string body = {}) {
        enqueue(HTTPResponse{statusCode, std::move(body)});
    }
    // Called with each request before it is answered, for tests that act mid-send.
    void onSend(std::function<void(const HTTPRequest&)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override {
        std::function<void(const HTTPRequest&)> hook;
        Outcome outcome;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (script_.empty()) throw std::logic_error("FakeHTTPTransport: no scripted answer left");
            outcome = std::move(script_.front());
            script_.pop_front();
            hook = hook_;
        }
        if (hook) hook(request);
        if (stop.stop_requested())
            throw HTTPTransportError(HTTPTransportError::Reason::cancelled, "cancelled");
        if (auto* error = std::get_if<HTTPTransportError>(&outcome)) throw *error;
        return std::get<HTTPResponse>(outcome);
    }

    std::vector<HTTPRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    mutable std::mutex mutex_;
    std::deque<Outcome> script_;
    std::vector<HTTPRequest> requests_;
    std::function<void(const HTTPRequest&)> hook_;
};

}  // namespace corvane::test
