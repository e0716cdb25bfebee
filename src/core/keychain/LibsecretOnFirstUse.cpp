// The secret store's client library with GIO under it, opened when the first secret is read or
// written (see OnFirstUse.hpp).
#include <libsecret/secret.h>

#include <cstdarg>

#include "core/common/OnFirstUse.hpp"

namespace {
// The versioned run-time name; the plain .so link usually comes only with development packages.
// The signatures below have to fit this ABI version.
constexpr const char* kLibsecret = "libsecret-1.so.0";
// g_object_unref belongs to GObject, not to libsecret, so its entry names this library.
constexpr const char* kLibgobject = "libgobject-2.0.so.0";
}  // namespace

// Each entry gives the library, the function, its parameters as the libsecret and GObject headers
// declare them, and the same names again as call arguments. Keep both lists in the same order when
// adding or changing one. The secret store also passes g_object_unref by address to
// g_list_free_full, so it must exist as a real function.
CORVANE_CALL_ON_FIRST_USE(kLibgobject, g_object_unref, (gpointer object), (object))
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_attributes_buildv, (const SecretSchema* schema, va_list va),
                          (schema, va))
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_item_set_secret_sync,
                          (SecretItem * self, SecretValue* value, GCancellable* cancellable, GError** error),
                          (self, value, cancellable, error))
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_service_clear_sync,
                          (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
                           GCancellable* cancellable, GError** error),
                          (service, schema, attributes, cancellable, error))
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_service_get_sync,
                          (SecretServiceFlags flags, GCancellable* cancellable, GError** error),
                          (flags, cancellable, error))
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_service_lookup_sync,
                          (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
                           GCancellable* cancellable, GError** error),
                          (service, schema, attributes, cancellable, error))
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_service_search_sync,
                          (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
                           SecretSearchFlags flags, GCancellable* cancellable, GError** error),
                          (service, schema, attributes, flags, cancellable, error))
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_service_store_sync,
                          (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
                           const gchar* collection, const gchar* label, SecretValue* value,
                           GCancellable* cancellable, GError** error),
                          (service, schema, attributes, collection, label, value, cancellable, error))
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_value_get, (SecretValue * value, gsize* length), (value, length))
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_value_new,
                          (const gchar* secret, gssize length, const gchar* content_type),
                          (secret, length, content_type))
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_value_unref, (gpointer value), (value))
// Called by the tests, which end the shared connection between their secret-store sessions.
CORVANE_CALL_ON_FIRST_USE(kLibsecret, secret_service_disconnect, (), ())

// The one variadic function in use cannot be forwarded as it stands: it goes through the
// library's own va_list form.
extern "C" GHashTable* secret_attributes_build(const SecretSchema* schema, ...) {
    va_list va;
    // schema is the last named parameter, so reading starts right after it, at the first attribute
    // name.
    va_start(va, schema);
    // The arguments are name and value pairs ended by a null name, as in "service", its value,
    // "account", its value, null. Without that null the reading would run past the arguments. The
    // caller owns the returned table and has to unref it.
    GHashTable* attributes = secret_attributes_buildv(schema, va);
    // Must run in the function that called va_start, and va cannot be read again after the call
    // above has consumed it.
    va_end(va);
    return attributes;
}
