// The store against a real gnome-keyring on a private session bus.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>
#include <thread>

#include "core/common/AppIdentity.hpp"
#include "core/common/SecureRandom.hpp"
#include "core/keychain/KeychainStoreError.hpp"
#include "core/keychain/LibsecretSecretStore.hpp"
#include "core/keychain/SecretStoreFactory.hpp"
#include "support/DBusSession.hpp"

namespace corvane {
namespace {

using test::DBusSession;

// The service attribute under which the helpers below look for the store's items; if the store
// filed them under another value, they would find nothing.
const std::string kService(kApplicationID);

// One bus and one unlocked keyring serve the whole suite. Tests do not clear the keyring between
// them; they stay apart by working on fresh random keys.
class LibsecretSecretStoreTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DBusSession::Options options;
        options.unlockedKeyring = true;
        session_ = std::make_unique<DBusSession>(options);
    }
    static void TearDownTestSuite() {
        // Lets go of libsecret's shared service connection before the session object behind it is
        // destroyed.
        secret_service_disconnect();
        session_.reset();
    }

    static std::string freshKey() { return makeLowercaseUUID(); }

    // What another program sees: secret-tool speaks to the same service independently of us.
    static test::CommandResult secretTool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "secret-tool");
        return test::runCommand(arguments, session_->environment());
    }
    static std::optional<std::string> lookedUpElsewhere(const std::string& key) {
        const auto result = secretTool({"lookup", "service", kService, "account", key});
        // Any failing exit counts as "no such item", which is how secret-tool answers a lookup
        // that finds nothing.
        if (result.exitStatus != 0) return std::nullopt;
        return result.output;
    }
    static void storeElsewhere(const std::string& key, const std::string& value, const std::string& label) {
        // secret-tool takes the secret from standard input, so the value is passed there and not
        // as an argument.
        test::ChildProcess tool(
            {"secret-tool", "store", "--label=" + label, "service", kService, "account", key},
            {.environment = session_->environment(), .standardOutputFile = {}, .standardInput = value});
        ASSERT_EQ(tool.waitForExit(std::chrono::seconds(10)), 0);
    }
    // Counts items by their label lines in the search listing, one for each item. A label that
    // itself held "label = " would be counted twice.
    static int itemCount(const std::string& key) {
        const auto result = secretTool({"search", "--all", "service", kService, "account", key});
        int count = 0;
        for (std::size_t at = result.output.find("label = "); at != std::string::npos;
             at = result.output.find("label = ", at + 1))
            ++count;
        return count;
    }

    static inline std::unique_ptr<DBusSession> session_;
};

TEST_F(LibsecretSecretStoreTest, SavesUpdatesLoadsAndDeletesRealItems) {
    LibsecretSecretStore store;
    const auto key = freshKey();

    store.save(key, "first-secret");
    EXPECT_EQ(lookedUpElsewhere(key), "first-secret");

    store.save(key, "second-secret");
    EXPECT_EQ(itemCount(key), 1);
    EXPECT_EQ(lookedUpElsewhere(key), "second-secret");
    EXPECT_EQ(store.load(key), "second-secret");
    // A new store has nothing in memory, so this value must come from the keyring and not from the
    // cache of the store that saved it.
    EXPECT_EQ(LibsecretSecretStore().load(key), "second-secret");

    store.remove(key);
    EXPECT_EQ(itemCount(key), 0);
    EXPECT_EQ(store.load(key), std::nullopt);
}

TEST_F(LibsecretSecretStoreTest, KeepsTextExactly) {
    LibsecretSecretStore store;
    // The explicit length 3 keeps the zero byte and the b after it. The empty string must come
    // back as an empty value, which differs from nullopt for a missing key.
    for (const std::string& value :
         {std::string(), std::string("пароль ✓ \"quoted\"\n"), std::string("a\0b", 3)}) {
        const auto key = freshKey();
        store.save(key, value);
        EXPECT_EQ(LibsecretSecretStore().load(key), value);
    }
}

TEST_F(LibsecretSecretStoreTest, UpdatesAnExistingItemInPlaceInsteadOfAddingOne) {
    const auto key = freshKey();
    storeElsewhere(key, "old", "made elsewhere");

    LibsecretSecretStore().save(key, "new");

    const auto listing = secretTool({"search", "--all", "service", kService, "account", key}).output;
    EXPECT_EQ(itemCount(key), 1);
    // The label given by the other program survives, which shows that the item was updated and not
    // deleted and made anew.
    EXPECT_NE(listing.find("label = made elsewhere"), std::string::npos) << listing;
    EXPECT_EQ(lookedUpElsewhere(key), "new");
}

TEST_F(LibsecretSecretStoreTest, AnswersKnownKeysFromMemory) {
    LibsecretSecretStore store;
    const auto key = freshKey();
    store.save(key, "cached");
    // Removes the item behind the store's back, so the load that follows can only be answered from
    // memory.
    ASSERT_EQ(secretTool({"clear", "service", kService, "account", key}).exitStatus, 0);
    EXPECT_EQ(store.load(key), "cached");

    // The same holds for a key that was loaded and not saved: the first load fills the cache, and
    // a later change from outside goes unseen.
    const auto loadedKey = freshKey();
    storeElsewhere(loadedKey, "from-keyring", "x");
    EXPECT_EQ(store.load(loadedKey), "from-keyring");
    storeElsewhere(loadedKey, "changed-behind-our-back", "x");
    EXPECT_EQ(store.load(loadedKey), "from-keyring");
}

TEST_F(LibsecretSecretStoreTest, AsksAgainForMissingAndDeletedKeys) {
    LibsecretSecretStore store;
    const auto key = freshKey();
    EXPECT_EQ(store.load(key), std::nullopt);
    // Asked twice so that a remembered miss would show: the item that arrives next must still be
    // found.
    EXPECT_EQ(store.load(key), std::nullopt);
    storeElsewhere(key, "arrived-later", "x");
    EXPECT_EQ(store.load(key), "arrived-later");

    // Removing must also drop the remembered value, or the next load would return "arrived-later"
    // in place of the new text.
    store.remove(key);
    storeElsewhere(key, "after-delete", "x");
    EXPECT_EQ(store.load(key), "after-delete");

    EXPECT_NO_THROW(store.remove(freshKey()));
}

TEST_F(LibsecretSecretStoreTest, StoresFromTheFactoryDoNotShareCaches) {
    const auto first = SecretStoreFactory::makeDefault();
    const auto second = SecretStoreFactory::makeDefault();
    const auto key = freshKey();

    first->save(key, "one");
    EXPECT_EQ(second->load(key), "one");
    first->save(key, "two");
    EXPECT_EQ(first->load(key), "two");
    // The second store remembered "one" at its first load, and a later save through the first
    // store does not reach it.
    EXPECT_EQ(second->load(key), "one");
}

TEST_F(LibsecretSecretStoreTest, RejectsTextThatIsNotUTF8WithoutStoringOrEchoingIt) {
    LibsecretSecretStore store;
    const auto key = freshKey();
    // The bytes FF and FE do not occur in UTF-8. The readable part in front lets the test search
    // the error message for a leaked secret.
    const std::string secret = "hunter2\xff\xfe";
    try {
        store.save(key, secret);
        FAIL() << "saved a value that is not UTF-8";
    } catch (const KeychainStoreError& error) {
        EXPECT_EQ(error.kind(), KeychainStoreError::Kind::invalidValueEncoding);
        EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos);
    }
    EXPECT_EQ(itemCount(key), 0);
    EXPECT_EQ(store.load(key), std::nullopt);
}

TEST_F(LibsecretSecretStoreTest, ServesConcurrentCallers) {
    LibsecretSecretStore store;
    std::vector<std::string> keys;
    for (int i = 0; i < 4; ++i) keys.push_back(freshKey());
    {
        // The jthreads join when this block ends, so all saves are finished before the final check
        // reads the keys.
        std::vector<std::jthread> workers;
        for (const auto& key : keys)
            workers.emplace_back([&store, key] {
                // Each worker has a key of its own, so it must read back exactly what it just
                // wrote however the threads interleave.
                for (int round = 0; round < 3; ++round) {
                    store.save(key, key + "-" + std::to_string(round));
                    EXPECT_EQ(store.load(key), key + "-" + std::to_string(round));
                }
            });
    }
    // Fresh stores read past the shared store's cache; the last round is number 2, hence the
    // suffix.
    for (const auto& key : keys) EXPECT_EQ(LibsecretSecretStore().load(key), key + "-2");
}

}  // namespace
}  // namespace corvane
