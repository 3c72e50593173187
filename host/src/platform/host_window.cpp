#include "platform/host_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "glib/glib_ptr.h"
#include "platform/gl_rendering.h"
#include "lib/page_request.h"
#include "platform/page_scheme.h"
#include "platform/print_operation.h"
#include "platform/save_dialog.h"
#include "platform/script_bridge.h"
#include "platform/window_desk.h"
#include "platform/window_icons.h"

namespace quorvale {

namespace {

// The dialogs the document service opens over the window.
struct GtkDocumentWindow final : DocumentWindow {
  GtkWindow* window;
  WebKitWebView* view;

  GtkDocumentWindow(GtkWindow* w, WebKitWebView* v) : window(w), view(v) {}
  void print(const std::optional<std::filesystem::path>& pdfFile, std::function<void(PrintResult)> done) override {
    startPrintOperation(view, window, pdfFile, std::move(done));
  }
  void askSavePath(const std::string& suggestedName,
                   std::function<void(std::optional<std::filesystem::path>)> done) override {
    startSaveDialog(window, suggestedName, std::move(done));
  }
};

struct HostState {
  const HostSetup* setup = nullptr;
  std::optional<GtkDocumentWindow> documentWindow;
  std::string origin;
  GObjectPtr<WebKitWebContext> context;
  GtkWidget* window = nullptr;    // owned by GTK once shown
  WebKitWebView* view = nullptr;  // owned by the window
  bool closing = false;           // the page's closing note is being read
  std::optional<std::string> failure;
};

// Only the embedded page may be shown: a dropped file, a stray link or a
// script navigating elsewhere leaves the page where it is.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  const auto* state = static_cast<const HostState*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && isPageAddress(state->origin, uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Files dragged in from other programs are refused before the page sees them.
gboolean onDragMotion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(drag) != nullptr) return FALSE;
  gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean onDragDrop(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(drag) != nullptr) return FALSE;
  gtk_drag_finish(drag, FALSE, FALSE, time);
  return TRUE;
}

// No zooming (keys, wheel or otherwise): whatever changes the zoom level puts it back.
void onZoomChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void onViewClose(WebKitWebView*, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  if (state->window) gtk_widget_destroy(state->window);
}

// A modal message over the window, in the program's own words.
GtkWidget* messageDialog(const HostState& state, GtkMessageType type, GtkButtonsType buttons, const char* text) {
  return gtk_message_dialog_new(state.window ? GTK_WINDOW(state.window) : nullptr,
                                static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                buttons, "%s", text);
}

void showClosingNote(HostState& state, const std::string& note) {
  GtkWidget* message = messageDialog(state, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, note.c_str());
  gtk_dialog_run(GTK_DIALOG(message));
  gtk_widget_destroy(message);
}

// The note is said (no question: nothing is lost), then the page is asked to close.
void onClosingNote(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  auto* view = WEBKIT_WEB_VIEW(source);
  state->closing = false;
  GError* rawError = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(view, result, &rawError));
  GErrorPtr error(rawError);
  if (state->view != view) return;
  std::string note;
  if (value && jsc_value_is_string(value.get())) note = GCharPtr(jsc_value_to_string(value.get())).get();
  // Under automation the driver closes the window: no dialog it cannot answer.
  if (!note.empty() && !state->setup->automation) showClosingNote(*state, note);
  webkit_web_view_try_close(view);
}

// Closing goes through the page: it may have a note for the user (changes waiting
// to be sent), then its beforeunload handler may ask to stay (unsaved edits). A
// page that no longer answers does not keep the window open.
gboolean onWindowDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  if (!state->view || !webkit_web_view_get_is_web_process_responsive(state->view)) return FALSE;
  if (state->closing) return TRUE;
  state->closing = true;
  webkit_web_view_evaluate_javascript(state->view, closingNoteScript, -1, nullptr, nullptr, nullptr, onClosingNote,
                                      state);
  return TRUE;
}

// The page's question before it goes, asked in the program's own words.
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  auto* state = static_cast<HostState*>(data);
  GtkWidget* question = messageDialog(*state, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, leaveQuestion);
  gtk_dialog_add_buttons(GTK_DIALOG(question), leaveCancel, GTK_RESPONSE_CANCEL, leaveConfirm, GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  const gint answer = gtk_dialog_run(GTK_DIALOG(question));
  gtk_widget_destroy(question);
  webkit_script_dialog_confirm_set_confirmed(dialog, answer == GTK_RESPONSE_ACCEPT ? TRUE : FALSE);
  return TRUE;
}

void onWindowDestroyed(GtkWidget*, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  if (state->setup->desk) state->setup->desk->detach();
  state->documentWindow.reset();
  state->window = nullptr;
  state->view = nullptr;
}

WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer data) {
  return static_cast<HostState*>(data)->view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state->setup->config->productName.c_str());
  webkit_application_info_set_version(info, state->setup->config->versionMajor, state->setup->config->versionMinor,
                                      state->setup->config->versionMicro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), state);
}

GObjectPtr<WebKitWebContext> createContext(HostState& state) {
  const auto& setup = *state.setup;
  const auto data = (setup.webViewProfile / "data").string();
  const auto cache = (setup.webViewProfile / "cache").string();
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                       cache.c_str(), nullptr));
  auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  registerPageScheme(context.get(), *setup.config, setup.page);
  if (setup.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(onAutomationStarted), &state);
  }
  return context;
}

WebKitWebView* createView(HostState& state) {
  const auto& setup = *state.setup;
  auto content = adopt(webkit_user_content_manager_new());
  installScriptBridge(content.get(), *setup.dispatcher, setup.config->window.label);
  for (const auto& source : setup.documentStartScripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context.get(),
                                            "user-content-manager", content.get(), "is-controlled-by-automation",
                                            setup.automation ? TRUE : FALSE, nullptr));
  if (!view) return nullptr;
  // No inspector, no "Inspect element" menu: the page holds the user's session.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &state);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(onZoomChanged), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(onDragMotion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDragDrop), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(onViewClose), &state);
  // Under automation the driver answers the page's dialogs itself.
  if (!setup.automation) g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), &state);
  return view;
}

void createWindow(GtkApplication* app, HostState& state) {
  const auto& config = *state.setup->config;
  state.context = createContext(state);
  state.view = createView(state);
  if (!state.view) {
    state.failure = "la vue web n’a pas pu être créée";
    return;
  }
  GtkWidget* window = gtk_application_window_new(app);
  state.window = window;
  gtk_window_set_title(GTK_WINDOW(window), config.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
  GdkGeometry limits{};
  limits.min_width = config.window.minWidth;
  limits.min_height = config.window.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), config.window.resizable);
  applyWindowIcons(GTK_WINDOW(window), state.setup->icons);
  g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroyed), &state);
  g_signal_connect(window, "delete-event", G_CALLBACK(onWindowDeleteEvent), &state);
  if (state.setup->desk) state.setup->desk->attach(state.documentWindow.emplace(GTK_WINDOW(window), state.view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state.view));
  // Decided before the first page: switching later would redraw it.
  if (probeGlRendering() == GlRendering::software) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(state.view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_web_view_load_uri(state.view, firstPageUri(config).c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(GTK_WIDGET(state.view));
}

void onActivate(GtkApplication* app, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  if (state->window) return;  // one window per run
  createWindow(app, *state);
  if (state->failure) g_application_quit(G_APPLICATION(app));
}

}  // namespace

void runHostWindow(const HostSetup& setup) {
  if (!gtk_init_check(nullptr, nullptr)) throw SetupError("impossible d’ouvrir l’affichage (DISPLAY)");
  g_set_application_name(setup.config->productName.c_str());
  HostState state;
  state.setup = &setup;
  state.origin = pageOrigin(*setup.config);
  // Several runs may coexist; arguments are never ours to parse (a WebDriver client may pass some).
  auto app = adopt(gtk_application_new(setup.config->identifier.c_str(), G_APPLICATION_NON_UNIQUE));
  g_signal_connect(app.get(), "activate", G_CALLBACK(onActivate), &state);
  g_application_run(G_APPLICATION(app.get()), 0, nullptr);
  if (state.window) gtk_widget_destroy(state.window);
  if (state.failure) throw SetupError(*state.failure);
}

}  // namespace quorvale
