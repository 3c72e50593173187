#include "credentials/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "glib/glib_ptr.h"
#include "lib/service.h"

namespace quorvale {

namespace {

// The single attribute that tells our entry apart from anything else stored
// under the same schema name.
constexpr const char* accountAttribute = "account";
constexpr const char* accountValue = "connection";

void destroySource(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}

using SchemaPtr = GOwned<SecretSchema, secret_schema_unref>;
using HashTablePtr = GOwned<GHashTable, g_hash_table_unref>;
using ValuePtr = GOwned<SecretValue, secret_value_unref>;
using SourcePtr = GOwned<GSource, destroySource>;

[[noreturn]] void unavailable(const std::string& reason) {
  throw OperationError(ErrorKind::unavailable, std::string(credentialStoreUnavailable) + ": " + reason);
}

// A main context of this call only, made the thread's default for the call's
// length: libsecret and GDBus deliver their answers to it, and this thread
// iterates it. The worker pool's threads have no main loop of their own.
class CallContext {
 public:
  explicit CallContext(std::chrono::milliseconds timeLimit)
      : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
    const auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(timeLimit.count(), 1));
    timer_.reset(g_timeout_source_new(ms));
    g_source_set_callback(timer_.get(), &CallContext::onTimeLimit, this, nullptr);
    g_source_attach(timer_.get(), context_);
  }
  ~CallContext() {
    timer_.reset();
    // GDBus queues the last of a connection's work on this context (closures
    // freed only once dispatched): run it dry, or that memory is lost with it.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }

  // Starts one asynchronous step with (cancellable, callback, user data) and
  // iterates the context until its answer is there.
  template <typename Start>
  GObjectPtr<GAsyncResult> await(Start start) {
    GObjectPtr<GAsyncResult> result;
    start(cancellable_.get(), &CallContext::onReady, &result);
    while (!result) g_main_context_iteration(context_, TRUE);
    return result;
  }

  // Turns a failed step into the "unavailable" error.
  [[noreturn]] void fail(GError* raw) const {
    const GErrorPtr error{raw};
    if (timedOut_) unavailable("le trousseau n’a pas répondu à temps");
    if (!error) unavailable("le trousseau a refusé l’accès");
    g_dbus_error_strip_remote_error(error.get());
    unavailable(error->message);
  }

 private:
  static void onReady(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<GObjectPtr<GAsyncResult>*>(data)->reset(G_ASYNC_RESULT(g_object_ref(result)));
  }
  static gboolean onTimeLimit(gpointer data) {
    auto* self = static_cast<CallContext*>(data);
    self->timedOut_ = true;
    g_cancellable_cancel(self->cancellable_.get());
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  GObjectPtr<GCancellable> cancellable_;
  SourcePtr timer_;
  bool timedOut_ = false;
};

SchemaPtr schemaOf(const SecretEntry& entry) {
  return SchemaPtr{secret_schema_new(entry.schemaName.c_str(), SECRET_SCHEMA_NONE, accountAttribute,
                                     SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)};
}

HashTablePtr attributes() {
  HashTablePtr table{g_hash_table_new(g_str_hash, g_str_equal)};
  g_hash_table_insert(table.get(), const_cast<char*>(accountAttribute), const_cast<char*>(accountValue));
  return table;
}

// A connection of our own (not libsecret's shared one): nothing of it
// outlives the call and its private context.
GObjectPtr<SecretService> openService(CallContext& call) {
  auto result = call.await([](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, ready, data);
  });
  GError* error = nullptr;
  GObjectPtr<SecretService> service{secret_service_open_finish(result.get(), &error)};
  if (!service) call.fail(error);
  return service;
}

// Every entry of ours, unlocked when the keyring lets us (the user may be
// prompted). An entry still locked afterwards means the keyring refused:
// reported as such, never mistaken for a missing entry.
GObjectListPtr findEntries(CallContext& call, SecretService* service, const SecretEntry& entry) {
  const auto schema = schemaOf(entry);
  const auto attrs = attributes();
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  auto result = call.await([&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
    secret_service_search(service, schema.get(), attrs.get(), flags, cancellable, ready, data);
  });
  GError* error = nullptr;
  GObjectListPtr items{secret_service_search_finish(service, result.get(), &error)};
  if (error) call.fail(error);
  for (GList* node = items.get(); node; node = node->next) {
    if (secret_item_get_locked(SECRET_ITEM(node->data))) unavailable("le trousseau est verrouillé");
  }
  return items;
}

// Unlocks the default collection first when it is locked, so that the user
// is asked to unlock it instead of the write failing outright.
void unlockDefaultCollection(CallContext& call, SecretService* service) {
  auto found = call.await([&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
    secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, ready, data);
  });
  GError* error = nullptr;
  GObjectPtr<SecretCollection> collection{secret_collection_for_alias_finish(found.get(), &error)};
  if (error) call.fail(error);
  if (!collection || !secret_collection_get_locked(collection.get())) return;  // none yet: the service creates it
  GList objects{collection.get(), nullptr, nullptr};
  auto unlocked = call.await([&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
    secret_service_unlock(service, &objects, cancellable, ready, data);
  });
  GList* done = nullptr;
  const gint count = secret_service_unlock_finish(service, unlocked.get(), &done, &error);
  const GObjectListPtr unlockedObjects{done};
  if (error) call.fail(error);
  if (count == 0) unavailable("le trousseau est verrouillé");
}

}  // namespace

std::optional<std::string> readSecret(const SecretEntry& entry) {
  CallContext call(entry.timeLimit);
  const auto service = openService(call);
  const GObjectListPtr items = findEntries(call, service.get(), entry);
  if (!items) return std::nullopt;
  ValuePtr value{secret_item_get_secret(SECRET_ITEM(items->data))};
  if (!value) unavailable("le trousseau n’a pas donné le mot de passe");
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string secret(bytes, length);
  try {
    (void)Json(secret).dump();  // the answer must be valid UTF-8 (NUL allowed)
  } catch (const Json::type_error&) {
    throw OperationError(ErrorKind::system, "le mot de passe enregistré dans le trousseau n’est pas un texte UTF-8");
  }
  return secret;
}

void writeSecret(const SecretEntry& entry, std::string_view secret) {
  CallContext call(entry.timeLimit);
  const auto service = openService(call);
  unlockDefaultCollection(call, service.get());
  const auto schema = schemaOf(entry);
  const auto attrs = attributes();
  // Given with its length: the text may hold any character, NUL included.
  ValuePtr value{secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain")};
  auto result = call.await([&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
    secret_service_store(service.get(), schema.get(), attrs.get(), SECRET_COLLECTION_DEFAULT, entry.label.c_str(),
                         value.get(), cancellable, ready, data);
  });
  GError* error = nullptr;
  if (!secret_service_store_finish(service.get(), result.get(), &error)) call.fail(error);
}

bool deleteSecret(const SecretEntry& entry) {
  CallContext call(entry.timeLimit);
  const auto service = openService(call);
  const GObjectListPtr items = findEntries(call, service.get(), entry);
  for (GList* node = items.get(); node; node = node->next) {
    SecretItem* item = SECRET_ITEM(node->data);
    auto result = call.await([&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
      secret_item_delete(item, cancellable, ready, data);
    });
    GError* error = nullptr;
    if (!secret_item_delete_finish(item, result.get(), &error)) call.fail(error);
  }
  return items != nullptr;
}

}  // namespace quorvale
