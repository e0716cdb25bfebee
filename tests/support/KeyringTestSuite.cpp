/*
 * Holds one DBusSession with an unlocked keyring for a whole suite; teardown must disconnect
 * libsecret while the bus is still running.
 */
#include "support/KeyringTestSuite.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "support/DBusSession.hpp"

namespace corvane::test {
namespace {

std::unique_ptr<DBusSession> session;

}  // namespace

void KeyringTestSuite::SetUpTestSuite() {
    DBusSession::Options options;
    options.unlockedKeyring = true;
    session = std::make_unique<DBusSession>(options);
}

void KeyringTestSuite::TearDownTestSuite() {
    secret_service_disconnect();
    session.reset();
}

}  // namespace corvane::test
