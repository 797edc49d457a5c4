/*
 * Reads, updates, adds and removes keychain items through libsecret's blocking calls. Each of
 * these operations turns away data-protection queries, then builds a SecretServiceCall on its
 * stack and connects it before anything else. All but add go on to search for the items, unlock
 * what is locked and then act; add looks for the default collection instead. GLib errors become
 * statuses in statusOf, and small deleters free GLib results on early returns. The prompt flag
 * lives in the keychain object, so it outlasts the single call.
 */
#include "Platform/SecretServiceKeychain.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/KeychainStatus.h"

namespace {

// Stored items are found by the schema name and both attribute names, so changing any of these
// strings would leave existing items unfindable. The null entry ends the attribute list, and
// static storage keeps the returned pointer valid.
const SecretSchema *itemSchema() {
  static const SecretSchema schema = {
      "com.quend.tamberlowen.Item",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
  };
  return &schema;
}

// unique_ptr runs its deleter only for a non-null pointer, so the deleters here need no null test.
struct ErrorFree {
  void operator()(GError *error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

template <typename T>
struct ObjectUnref {
  void operator()(T *object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref<T>>;

// Frees the nodes and drops the reference held on each item. An item borrowed from the list must
// not be used after the list is gone.
struct ItemListFree {
  void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct HashTableUnref {
  void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};

// SecretValue is a boxed type with a reference count of its own, not a GObject, so ObjectPtr
// cannot hold it.
struct ValueUnref {
  void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The status for a failure libsecret or GDBus reported, logged for diagnostics (these messages
// carry object paths and reasons, never secrets).
KeychainStatus statusOf(const GError *error, const char *operation) {
  FHLog::error(
      [&] { return std::string("keychain: the Secret Service failed to ") + operation + ": " + error->message; });
  // An error code has a meaning only within its domain, so the domain is tested first each time.
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return KeychainStatus::locked;
  if (error->domain == G_DBUS_ERROR) {
    // These codes mean that no service answered: the bus name has no owner, the service could not
    // be started, the connection is gone or the wait ran out. Other D-Bus errors fall through to
    // serviceFailure.
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_NO_REPLY:
        return KeychainStatus::unreachable;
      default:
        break;
    }
  }
  if (error->domain == G_IO_ERROR &&
      (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_CONNECTION_REFUSED ||
       error->code == G_IO_ERROR_TIMED_OUT || error->code == G_IO_ERROR_BROKEN_PIPE)) {
    return KeychainStatus::unreachable;
  }
  return KeychainStatus::serviceFailure;
}

std::unique_ptr<GHashTable, HashTableUnref> attributesOf(const KeychainBackend::Query &query) {
  // Made without destroy functions, the table only borrows its strings. It points into the query,
  // which must outlive it; the casts merely satisfy the C signature.
  std::unique_ptr<GHashTable, HashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char *>("service"), const_cast<char *>(query.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char *>("account"), const_cast<char *>(query.account.c_str()));
  return table;
}

}  // namespace

// One call's connection to the service: the shared SecretService proxy with a session open.
class SecretServiceCall {
 public:
  explicit SecretServiceCall(SecretServiceKeychain &owner) : owner_(owner) {}

  // Must succeed before search, unlock or the collection methods run, since they pass service_ on
  // without testing it. Opening the session here, which secret values need for their transfer,
  // makes a failure show up before any item is touched.
  KeychainStatus connect() {
    if (!SecretServiceKeychain::sessionBusKnown()) return KeychainStatus::unreachable;
    GError *error = nullptr;
    service_.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (service_ == nullptr) {
      ErrorPtr owned(error);
      // Logged for its reason; without a service the answer is unreachable whatever the error.
      if (owned) (void)statusOf(owned.get(), "connect");
      return KeychainStatus::unreachable;
    }
    return KeychainStatus::success;
  }

  // Every item of the query, in every collection, locked ones included.
  KeychainStatus search(const KeychainBackend::Query &query, ItemList &items) {
    GError *error = nullptr;
    const auto attributes = attributesOf(query);
    // SECRET_SEARCH_ALL asks for all matches instead of the first one. The flags for unlocking and
    // for loading secrets are left out, so the search raises no prompt and the items arrive
    // without their values.
    GList *found =
        secret_service_search_sync(service_.get(), itemSchema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &error);
    items.reset(found);
    // The error is tested before the list, because a null list also stands for no match and a
    // failure would otherwise pass for itemNotFound. The temporary ErrorPtr lives until the full
    // expression ends, so statusOf reads the error before it is freed.
    if (error != nullptr) return statusOf(ErrorPtr(error).get(), "search");
    return items ? KeychainStatus::success : KeychainStatus::itemNotFound;
  }

  // The default collection, or null when the service has none (error set on failure).
  KeychainStatus defaultCollection(ObjectPtr<SecretCollection> &collection) {
    GError *error = nullptr;
    // A missing alias is not an error, so success here only means that the service answered.
    // Callers must test the pointer as well.
    collection.reset(secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                      nullptr, &error));
    if (error != nullptr) return statusOf(ErrorPtr(error).get(), "find the default collection");
    return KeychainStatus::success;
  }

  // The copy in the default collection when there is one, else the first.
  SecretItem *preferred(GList *items) {
    ObjectPtr<SecretCollection> collection;
    // A single item needs no lookup. If the lookup fails or finds no collection, the choice falls
    // back to the first item instead of failing the call. The list must not be empty, which a
    // successful search ensures.
    if (items->next != nullptr && defaultCollection(collection) == KeychainStatus::success && collection) {
      const std::string prefix = std::string(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()))) + "/";
      for (GList *entry = items; entry != nullptr; entry = entry->next) {
        const char *path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(entry->data));
        // An item's object path lies below its collection's. The slash added to the prefix keeps a
        // collection ending in /login from claiming the items of one ending in /login2.
        if (std::string_view(path).starts_with(prefix)) return SECRET_ITEM(entry->data);
      }
    }
    return SECRET_ITEM(items->data);
  }

  // Makes the default collection through the service, whose own prompt asks for the new
  // keyring's password; this is the launch's one prompt. noDefaultKeyring when the prompt was
  // already used, is dismissed or cannot be shown (no display for it), or the service refuses.
  KeychainStatus createDefaultCollection(ObjectPtr<SecretCollection> &collection) {
    // exchange sets the flag and returns its old value in one step, so of two threads arriving
    // together only one goes on to prompt. The flag is set before the request and is not cleared
    // afterwards, so a failed attempt uses up the prompt too.
    if (owner_.promptUsed_.exchange(true)) {
      FHLog::error([] { return "keychain: the Secret Service has no default collection (this launch's prompt was used)"; });
      return KeychainStatus::noDefaultKeyring;
    }
    FHLog::info([] { return "keychain: the Secret Service has no default collection; asking it to create one"; });
    GError *error = nullptr;
    // A dismissed prompt (or one that could not be shown) leaves the service without the
    // collection, and libsecret then fails to open it: every failure but an unreachable service
    // means no default keyring.
    ObjectPtr<SecretCollection> created(secret_collection_create_sync(
        service_.get(), "Login", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE, nullptr, &error));
    if (error != nullptr) {
      const auto status = statusOf(ErrorPtr(error).get(), "create the default collection");
      return status == KeychainStatus::unreachable ? status : KeychainStatus::noDefaultKeyring;
    }
    if (!created) {
      FHLog::error([] { return "keychain: the new keyring was not created (its prompt was dismissed or not shown)"; });
      return KeychainStatus::noDefaultKeyring;
    }
    // Looks the collection up again through its alias instead of handing out the created one,
    // which confirms that the alias now leads to a collection.
    if (const auto status = defaultCollection(collection); status != KeychainStatus::success) return status;
    if (!collection) {
      FHLog::error([] { return "keychain: the new keyring did not become the default collection"; });
      return KeychainStatus::noDefaultKeyring;
    }
    return KeychainStatus::success;
  }

  // Unlocks the objects with the launch's one prompt; locked when it was used or fails.
  KeychainStatus unlock(GList *objects) {
    // Uses the same flag as createDefaultCollection, so a prompt spent on creating a keyring
    // leaves none for unlocking, and the other way round.
    if (owner_.promptUsed_.exchange(true)) return KeychainStatus::locked;
    GError *error = nullptr;
    GList *unlocked = nullptr;
    const gint count = secret_service_unlock_sync(service_.get(), objects, nullptr, &unlocked, &error);
    // Taken over before the error test, so that the list is freed on each return.
    ItemList unlockedOwned(unlocked);
    if (error != nullptr) {
      // Logged for its reason; an unlock that failed leaves the items locked whatever the error.
      (void)statusOf(ErrorPtr(error).get(), "unlock");
      return KeychainStatus::locked;
    }
    // Unlocking only some of the objects counts as failure: with three locked copies and two of
    // them opened, 2 < 3 gives locked. remove relies on this to go ahead only when all its copies
    // are open.
    if (count < static_cast<gint>(g_list_length(objects))) {
      FHLog::error([] { return "keychain: the keyring stays locked (the unlock prompt was dismissed)"; });
      return KeychainStatus::locked;
    }
    return KeychainStatus::success;
  }

  KeychainStatus unlockIfLocked(SecretItem *item) {
    if (!secret_item_get_locked(item)) return KeychainStatus::success;
    // A one-node list on the stack is enough, as unlock only reads it. The item's reference stays
    // with the list it came from.
    GList single = {item, nullptr, nullptr};
    return unlock(&single);
  }

  SecretService *service() const { return service_.get(); }

 private:
  SecretServiceKeychain &owner_;
  ObjectPtr<SecretService> service_;
};

bool SecretServiceKeychain::sessionBusKnown() {
  // A non-empty address is taken as known without testing that a bus listens there; connecting
  // shows that.
  if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && address[0] != '\0') {
    return true;
  }
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == '\0') return false;
  struct stat status {};
  // Requires a socket at that path, so an ordinary file named bus does not count.
  return ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

KeychainBackend::ReadResult SecretServiceKeychain::copyMatching(const Query &query) {
  if (query.dataProtection) return {KeychainStatus::unreachable, std::nullopt};
  SecretServiceCall call(*this);
  if (const auto status = call.connect(); status != KeychainStatus::success) return {status, std::nullopt};
  ItemList items;
  if (const auto status = call.search(query, items); status != KeychainStatus::success) return {status, std::nullopt};
  SecretItem *item = call.preferred(items.get());
  // Comes before the load, because a locked item does not give out its value. An item that is
  // already open leaves the launch's prompt unspent.
  if (const auto status = call.unlockIfLocked(item); status != KeychainStatus::success) return {status, std::nullopt};
  GError *error = nullptr;
  if (!secret_item_load_secret_sync(item, nullptr, &error)) {
    // The load can report failure without setting an error, and there is then nothing to pass to
    // statusOf, which dereferences its argument.
    if (error == nullptr) return {KeychainStatus::locked, std::nullopt};
    const auto status = statusOf(ErrorPtr(error).get(), "read an item");
    // Only the general serviceFailure is narrowed to unreadable; locked and unreachable already
    // say more and pass through.
    return {status == KeychainStatus::serviceFailure ? KeychainStatus::unreadable : status, std::nullopt};
  }
  ValuePtr value(secret_item_get_secret(item));
  if (!value) {
    if (secret_item_get_locked(item)) return {KeychainStatus::locked, std::nullopt};
    FHLog::error([] { return "keychain: the Secret Service returned no value for an unlocked item"; });
    return {KeychainStatus::unreadable, std::nullopt};
  }
  // The value is arbitrary bytes and may contain zeros, so its length comes from libsecret and not
  // from a terminator. The bytes belong to value, hence the copy into the record before value is
  // released.
  gsize length = 0;
  const gchar *bytes = secret_value_get(value.get(), &length);
  Record record;
  record.data.assign(reinterpret_cast<const std::uint8_t *>(bytes),
                     reinterpret_cast<const std::uint8_t *>(bytes) + length);
  // libsecret gives the creation time in seconds since the Unix epoch, so 86400 becomes 1970-01-02
  // 00:00 UTC. For 0 createdAt is not assigned, rather than being set to 1970.
  if (const guint64 created = secret_item_get_created(item); created != 0) {
    record.createdAt = std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(created)));
  }
  return {KeychainStatus::success, std::move(record)};
}

KeychainStatus SecretServiceKeychain::update(const Query &query, std::span<const std::uint8_t> data) {
  if (query.dataProtection) return KeychainStatus::unreachable;
  SecretServiceCall call(*this);
  if (const auto status = call.connect(); status != KeychainStatus::success) return status;
  ItemList items;
  // A missing item ends the call with itemNotFound; update does not create one.
  if (const auto status = call.search(query, items); status != KeychainStatus::success) return status;
  // Only this copy gets the new value. Any others keep their old one, and reads prefer the default
  // collection's copy in the same way.
  SecretItem *item = call.preferred(items.get());
  if (const auto status = call.unlockIfLocked(item); status != KeychainStatus::success) return status;
  // secret_value_new copies the bytes, so the caller's span is not needed once it returns. The
  // explicit size lets the data contain zero bytes.
  ValuePtr value(secret_value_new(reinterpret_cast<const gchar *>(data.data()), static_cast<gssize>(data.size()),
                                  "application/octet-stream"));
  GError *error = nullptr;
  if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error)) {
    return error != nullptr ? statusOf(ErrorPtr(error).get(), "update an item") : KeychainStatus::serviceFailure;
  }
  return KeychainStatus::success;
}

KeychainStatus SecretServiceKeychain::add(const Query &query, std::span<const std::uint8_t> data) {
  if (query.dataProtection) return KeychainStatus::unreachable;
  SecretServiceCall call(*this);
  if (const auto status = call.connect(); status != KeychainStatus::success) return status;
  ObjectPtr<SecretCollection> collection;
  if (const auto status = call.defaultCollection(collection); status != KeychainStatus::success) return status;
  // Three cases: a missing collection is created, a locked one is unlocked, and an open one is
  // used as it is. The first two draw on the same single prompt, so a call takes at most one of
  // them.
  if (!collection) {
    if (const auto status = call.createDefaultCollection(collection); status != KeychainStatus::success) return status;
  } else if (secret_collection_get_locked(collection.get())) {
    GList single = {collection.get(), nullptr, nullptr};
    if (const auto status = call.unlock(&single); status != KeychainStatus::success) return status;
  }
  ValuePtr value(secret_value_new(reinterpret_cast<const gchar *>(data.data()), static_cast<gssize>(data.size()),
                                  "application/octet-stream"));
  const auto attributes = attributesOf(query);
  // The label is for people browsing the keyring; an account "host" gives "Tamberlowen (host)".
  // Searches here go by the attributes, not the label.
  const std::string label = "Tamberlowen (" + query.account + ")";
  GError *error = nullptr;
  // SECRET_ITEM_CREATE_NONE does not ask the service to replace an item with the same attributes,
  // so changing a stored value is the work of update.
  ObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), itemSchema(), attributes.get(), label.c_str(),
                                                     value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &error));
  if (!item) return error != nullptr ? statusOf(ErrorPtr(error).get(), "add an item") : KeychainStatus::serviceFailure;
  return KeychainStatus::success;
}

KeychainStatus SecretServiceKeychain::remove(const Query &query) {
  if (query.dataProtection) return KeychainStatus::unreachable;
  SecretServiceCall call(*this);
  if (const auto status = call.connect(); status != KeychainStatus::success) return status;
  ItemList items;
  if (const auto status = call.search(query, items); status != KeychainStatus::success) return status;
  // One prompt for every locked copy together.
  GList *locked = nullptr;
  for (GList *entry = items.get(); entry != nullptr; entry = entry->next) {
    // The new nodes borrow their items from the search result. That is why g_list_free below frees
    // the nodes alone: dropping the references too would release each item twice.
    if (secret_item_get_locked(SECRET_ITEM(entry->data))) locked = g_list_prepend(locked, entry->data);
  }
  if (locked != nullptr) {
    const auto status = call.unlock(locked);
    g_list_free(locked);
    // Returns before the first deletion, so a refused unlock leaves all copies in place, the
    // unlocked ones included.
    if (status != KeychainStatus::success) return status;
  }
  KeychainStatus result = KeychainStatus::success;
  for (GList *entry = items.get(); entry != nullptr; entry = entry->next) {
    // Declared inside the loop because GLib expects a null error at the start of each call.
    GError *error = nullptr;
    // The deletion stands first in the condition, so it runs for every copy even after a failure.
    // If the second of three fails, the first and third are still deleted and the second's status
    // is returned. Errors after the first failure are freed without being logged.
    if (!secret_item_delete_sync(SECRET_ITEM(entry->data), nullptr, &error) && result == KeychainStatus::success) {
      result = error != nullptr ? statusOf(error, "remove an item") : KeychainStatus::serviceFailure;
    }
    if (error != nullptr) g_error_free(error);
  }
  return result;
}

SecretServiceKeychain &SecretServiceKeychain::shared() {
  // A function-local static is built once even if threads race to the first call. Sharing one
  // instance also means sharing one promptUsed_, which is what makes the prompt limit hold across
  // callers.
  static SecretServiceKeychain backend;
  return backend;
}
