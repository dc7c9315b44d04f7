// The Secret Service (the desktop's keyring, over the session's D-Bus), where one
// runs: libsecret is opened when first needed, not linked, so that the tools and
// a machine without a desktop need neither it nor a keyring. Without a session
// bus, the library, or a service on the bus, nothing is kept and nothing found.
#include "CredentialStore.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace {

// The entry points taken from the opened library. decltype gives each pointer the type its header
// declares, so calls are type-checked although nothing is linked. Library() hands the table out
// only when every field is filled.
struct SecretLibrary {
    decltype(&secret_password_store_sync) store = nullptr;
    decltype(&secret_password_search_sync) search = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_retrievable_get_attributes) attributes = nullptr;
    decltype(&secret_retrievable_retrieve_secret_sync) retrieve = nullptr;
    decltype(&secret_value_get_text) text = nullptr;
    decltype(&secret_value_unref) unrefValue = nullptr;
    decltype(&g_hash_table_lookup) lookup = nullptr;
    decltype(&g_hash_table_unref) unrefTable = nullptr;
    decltype(&g_list_free_full) freeList = nullptr;
    decltype(&g_object_unref) unrefObject = nullptr;
    decltype(&g_error_free) freeError = nullptr;
};

// F is deduced from the field passed in, which gives the untyped address from dlsym its proper
// signature. A missing symbol yields false.
template <class F> bool Resolve(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// Returns the filled table, or null when the library cannot be used. The environment is looked at
// on each call, but loading is tried once: a failed load is not repeated in this process. The
// handle is never closed, because the pointers stay in use.
const SecretLibrary* Library()
{
    static std::once_flag once;
    static SecretLibrary library;
    static bool usable = false;
    // Without a session bus the library would start one of its own.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return nullptr;
    // Threads that arrive during the first load wait here, so none of them reads a half-filled
    // table or an early value of usable.
    std::call_once(once, [] {
        void* so = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!so)
            return;
        SecretLibrary& l = library;
        // The chain stops at the first missing symbol and leaves usable false. The g_ functions
        // are found through the same handle, since dlsym also searches the libraries that this one
        // depends on.
        usable = Resolve(so, "secret_password_store_sync", l.store) &&
                 Resolve(so, "secret_password_search_sync", l.search) &&
                 Resolve(so, "secret_password_clear_sync", l.clear) &&
                 Resolve(so, "secret_retrievable_get_attributes", l.attributes) &&
                 Resolve(so, "secret_retrievable_retrieve_secret_sync", l.retrieve) &&
                 Resolve(so, "secret_value_get_text", l.text) && Resolve(so, "secret_value_unref", l.unrefValue) &&
                 Resolve(so, "g_hash_table_lookup", l.lookup) && Resolve(so, "g_hash_table_unref", l.unrefTable) &&
                 Resolve(so, "g_list_free_full", l.freeList) && Resolve(so, "g_object_unref", l.unrefObject) &&
                 Resolve(so, "g_error_free", l.freeError);
    });
    return usable ? &library : nullptr;
}

// Our items: one per name, the user beside it, the password the secret.
const SecretSchema Schema = {"org.gamelauncher.Credentials",
                             SECRET_SCHEMA_NONE,
                             {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                             0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// GLib expects the error variable to be null when a call begins, so it is freed and reset here
// before the next use.
void Drop(const SecretLibrary& l, GError*& error)
{
    if (error)
        l.freeError(error);
    error = nullptr;
}

} // namespace

// Looks up by name alone and uses the first item found. A failed search and an absent item both
// give nullopt, as the error is dropped.
std::optional<StoredCredentials> ReadStoredCredentials(const std::string& name)
{
    const SecretLibrary* l = Library();
    if (!l)
        return std::nullopt;
    GError* error = nullptr;
    // Unlocking may make the desktop ask the user, and this call blocks until that is settled. The
    // attribute pairs are variadic and must end with a null pointer.
    GList* items = l->search(&Schema, static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK),
                             nullptr, &error, "name", name.c_str(), nullptr);
    Drop(*l, error);
    std::optional<StoredCredentials> found;
    if (items) {
        auto* item = static_cast<SecretRetrievable*>(items->data);
        GHashTable* attributes = l->attributes(item);
        SecretValue* secret = l->retrieve(item, nullptr, &error);
        Drop(*l, error);
        const char* user = attributes ? static_cast<const char*>(l->lookup(attributes, "user")) : nullptr;
        const char* password = secret ? l->text(secret) : nullptr;
        // Both parts are needed. They are copied into strings here, before the secret and the
        // table that own the characters are released below.
        if (user && password)
            found = StoredCredentials{user, password};
        if (secret)
            l->unrefValue(secret);
        if (attributes)
            l->unrefTable(attributes);
        // Frees the list nodes and drops the reference held on each item.
        l->freeList(items, l->unrefObject);
    }
    return found;
}

bool KeepStoredCredentials(const std::string& name, const StoredCredentials& credentials)
{
    const SecretLibrary* l = Library();
    if (!l)
        return false;
    // The user is an attribute too, and a store replaces only an item whose attributes all match.
    // Without this step, keeping "ann" and then "bob" under one name would leave two items.
    ForgetStoredCredentials(name);
    GError* error = nullptr;
    const bool kept = l->store(&Schema, SECRET_COLLECTION_DEFAULT, name.c_str(), credentials.password.c_str(), nullptr,
                               &error, "name", name.c_str(), "user", credentials.user.c_str(), nullptr);
    Drop(*l, error);
    return kept;
}

void ForgetStoredCredentials(const std::string& name)
{
    const SecretLibrary* l = Library();
    if (!l)
        return;
    GError* error = nullptr;
    // Matches on the name only, so the item goes whatever user it was kept for.
    l->clear(&Schema, nullptr, &error, "name", name.c_str(), nullptr);
    Drop(*l, error);
}
