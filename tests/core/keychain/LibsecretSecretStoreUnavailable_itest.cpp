// The store on a session bus where no Secret Service runs. A file of its own: GLib keeps
// one session connection per process, so each bus needs its own test executable.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>

#include "core/keychain/KeychainStoreError.hpp"
#include "core/keychain/LibsecretSecretStore.hpp"
#include "support/DBusSession.hpp"

namespace corvane {
namespace {

using test::DBusSession;

class LibsecretSecretStoreWithoutServiceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { session_ = std::make_unique<DBusSession>(); }
    static void TearDownTestSuite() {
        secret_service_disconnect();
        session_.reset();
    }
    static inline std::unique_ptr<DBusSession> session_;
};

TEST_F(LibsecretSecretStoreWithoutServiceTest, SaveReportsTheLibraryCodeAndTheOthersStayQuiet) {
    LibsecretSecretStore store;
    try {
        store.save("reference", "hunter2");
        FAIL() << "saved without a secret service";
    } catch (const KeychainStoreError& error) {
        EXPECT_EQ(error.kind(), KeychainStoreError::Kind::unhandledStatus);
        EXPECT_EQ(error.status(), static_cast<std::int32_t>(G_DBUS_ERROR_SERVICE_UNKNOWN));
        EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos);
    }
    EXPECT_EQ(store.load("reference"), std::nullopt);
    EXPECT_NO_THROW(store.remove("reference"));
}

}  // namespace
}  // namespace corvane
