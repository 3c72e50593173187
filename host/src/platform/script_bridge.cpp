#include "platform/script_bridge.h"

#include <memory>

#include "glib/glib_ptr.h"
#include "lib/json_ascii.h"
#include "lib/rejection.h"

namespace quorvale {

namespace {

struct BridgeData {
  const Dispatcher* dispatcher;
  std::string window;
};

// One call waiting for its answer; owns the reply and the script context.
struct PendingCall {
  GOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
  GObjectPtr<JSCContext> script;
  CallOutcome outcome;

  PendingCall(WebKitScriptMessageReply* r, JSCContext* context)
      : reply(webkit_script_message_reply_ref(r)), script(JSC_CONTEXT(g_object_ref(context))) {}
};

// Runs on the main thread. The answer travels as its JSON text, which the page
// parses itself: building a script value here and copying it into the page's
// process costs seconds for a museum-sized cache, a string costs almost
// nothing, an ASCII one half as much again.
gboolean deliverAnswer(gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  if (call->outcome.ok) {
    const std::string& text = call->outcome.text;
    GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
    auto value = adopt(jsc_value_new_string_from_bytes(call->script.get(), bytes.get()));
    webkit_script_message_reply_return_value(call->reply.get(), value.get());
    return G_SOURCE_REMOVE;
  }
  webkit_script_message_reply_return_error_message(call->reply.get(), call->outcome.text.c_str());
  return G_SOURCE_REMOVE;
}

std::string messageText(JSCValue* value) {
  GCharPtr text;
  if (jsc_value_is_string(value)) {
    text.reset(jsc_value_to_string(value));
  } else {
    text.reset(jsc_value_to_json(value, 0));
  }
  return text ? std::string(text.get()) : std::string();
}

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer userData) {
  const auto* bridge = static_cast<const BridgeData*>(userData);
  auto call = std::make_shared<std::unique_ptr<PendingCall>>(
      std::make_unique<PendingCall>(reply, jsc_value_get_context(value)));
  bridge->dispatcher->dispatch(bridge->window, messageText(value), [call](CallOutcome outcome) {
    auto pending = std::move(*call);
    pending->outcome = std::move(outcome);
    // Made ASCII here, on the worker, not on the main thread.
    if (pending->outcome.ok) {
      pending->outcome.text = asciiJsonText(std::move(pending->outcome.text));
    } else {
      pending->outcome.text = rejectionText(pending->outcome.kind, pending->outcome.text);
    }
    // Back to the main thread, where the web view lives.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliverAnswer, pending.release(),
                               [](gpointer p) { std::unique_ptr<PendingCall>(static_cast<PendingCall*>(p)); });
  });
  return TRUE;  // answered later
}

}  // namespace

void installScriptBridge(WebKitUserContentManager* manager, const Dispatcher& dispatcher, std::string windowLabel) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridgeHandlerName, nullptr);
  auto data = std::make_unique<BridgeData>(BridgeData{&dispatcher, std::move(windowLabel)});
  const std::string signal = std::string("script-message-with-reply-received::") + bridgeHandlerName;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(onMessage), data.release(),
      [](gpointer p, GClosure*) { std::unique_ptr<BridgeData>(static_cast<BridgeData*>(p)); }, GConnectFlags{});
}

}  // namespace quorvale
