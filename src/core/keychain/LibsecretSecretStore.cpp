#include "core/keychain/LibsecretSecretStore.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "core/common/AppIdentity.hpp"
#include "core/keychain/KeychainStoreError.hpp"

namespace corvane {
namespace {

constexpr const char* kContentType = "text/plain";

// The generic schema that secret-tool and password managers show; matching ignores the
// schema name so that an item made by another tool with the same two attributes is ours.
const SecretSchema* itemSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.freedesktop.Secret.Generic";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// The items a search makes watch their D-Bus objects, and GLib frees what each watch holds only
// from the main context the item was made in, after the item is gone. Made under a context of
// this call's own, run until it has nothing left, they leave nothing behind, on whatever thread
// the call runs (a worker's has no loop that would ever run the default one's share).
class OwnMainContext {
  public:
    OwnMainContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~OwnMainContext() {
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    OwnMainContext(const OwnMainContext&) = delete;
    OwnMainContext& operator=(const OwnMainContext&) = delete;

  private:
    GMainContext* context_;
};

// Text that D-Bus and the secret's "text/plain" type can carry. Unlike g_utf8_validate,
// NUL characters are allowed: they are valid UTF-8.
bool isUTF8(std::string_view text) {
    while (!text.empty()) {
        const auto nul = text.find('\0');
        const auto segment = text.substr(0, nul);
        if (!g_utf8_validate(segment.data(), static_cast<gssize>(segment.size()), nullptr)) return false;
        if (nul == std::string_view::npos) break;
        text.remove_prefix(nul + 1);
    }
    return true;
}

// D-Bus strings cannot hold NUL, so such a key cannot name an item.
bool isUsableKey(const std::string& key) {
    return key.find('\0') == std::string::npos && isUTF8(key);
}

KeychainStoreError statusError(const ErrorPtr& error) {
    return KeychainStoreError::unhandledStatus(static_cast<std::int32_t>(error->code),
                                               g_quark_to_string(error->domain));
}

AttributesPtr baseQuery(const std::string& service, const std::string& key) {
    return AttributesPtr(secret_attributes_build(itemSchema(), "service", service.c_str(), "account",
                                                 key.c_str(), static_cast<const char*>(nullptr)));
}

// libsecret's shared connection to the secret service, opened with an encrypted session
// where the service offers one, so that secrets do not cross the bus in the clear.
ServicePtr connect(ErrorPtr& error) {
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    error.reset(raw);
    return service;
}

}  // namespace

LibsecretSecretStore::LibsecretSecretStore() : service_(kApplicationID) {}

LibsecretSecretStore::~LibsecretSecretStore() = default;

void LibsecretSecretStore::prewarm() {
    // A failure is not kept: the next call connects again and reports it.
    ErrorPtr error;
    connect(error);
}

void LibsecretSecretStore::save(const std::string& key, const std::string& value) {
    if (!isUTF8(value) || !isUsableKey(key)) throw KeychainStoreError::invalidValueEncoding();

    ErrorPtr error;
    const ServicePtr service = connect(error);
    if (!service) throw statusError(error);
    const AttributesPtr query = baseQuery(service_, key);
    const ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), kContentType));

    GError* raw = nullptr;
    // Left after the items are released (declared before them).
    const OwnMainContext itemsContext;
    const ItemListPtr items(secret_service_search_sync(
        service.get(), itemSchema(), query.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &raw));
    if (raw) {
        error.reset(raw);
        throw statusError(error);
    }
    if (items) {
        for (GList* node = items.get(); node; node = node->next) {
            if (!secret_item_set_secret_sync(static_cast<SecretItem*>(node->data), secret.get(), nullptr,
                                             &raw)) {
                error.reset(raw);
                throw statusError(error);
            }
        }
    } else if (!secret_service_store_sync(service.get(), itemSchema(), query.get(), SECRET_COLLECTION_DEFAULT,
                                          service_.c_str(), secret.get(), nullptr, &raw)) {
        error.reset(raw);
        throw statusError(error);
    }

    std::lock_guard lock(cacheLock_);
    cache_[key] = value;
}

std::optional<std::string> LibsecretSecretStore::load(const std::string& key) {
    {
        std::lock_guard lock(cacheLock_);
        if (const auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
    }
    if (!isUsableKey(key)) return std::nullopt;

    ErrorPtr error;
    const ServicePtr service = connect(error);
    if (!service) return std::nullopt;
    const AttributesPtr query = baseQuery(service_, key);
    GError* raw = nullptr;
    const ValuePtr secret(
        secret_service_lookup_sync(service.get(), itemSchema(), query.get(), nullptr, &raw));
    error.reset(raw);
    if (!secret) return std::nullopt;

    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    if (!bytes) return std::nullopt;
    std::string text(bytes, length);
    if (!isUTF8(text)) return std::nullopt;

    std::lock_guard lock(cacheLock_);
    cache_[key] = text;
    return text;
}

void LibsecretSecretStore::remove(const std::string& key) {
    {
        std::lock_guard lock(cacheLock_);
        cache_.erase(key);
    }
    if (!isUsableKey(key)) return;

    ErrorPtr error;
    const ServicePtr service = connect(error);
    if (!service) return;
    const AttributesPtr query = baseQuery(service_, key);
    GError* raw = nullptr;
    secret_service_clear_sync(service.get(), itemSchema(), query.get(), nullptr, &raw);
    error.reset(raw);
}

}  // namespace corvane
