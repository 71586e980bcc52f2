/*
 * Hosts the app's pages in GTK windows that each hold one WebKit view. It serves the front end's
 * files through a custom scheme, carries page messages to the Dispatcher and sends replies back,
 * and keeps navigation and context menus inside the app. Desktop::Impl owns the web context and a
 * map from each view's content manager to its View record, which ties an incoming message to its
 * window label and last committed page. GTK and WebKit calls go through the main loop: post queues
 * work there, on_main_thread also waits for its result, and ReplyResponder posts each reply and
 * release back to it. Messages over the size limit are parsed on a one-thread pool and then
 * dispatched on the main loop.
 */
#include "app/gtk/desktop.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <cstdio>
#include <future>
#include <map>

#include "app/bridge_message.hpp"

namespace yarno::app::gtk {

namespace {

// Takes back ownership of the heap function that post queued, runs it once and deletes it;
// G_SOURCE_REMOVE stops GLib from calling it again.
gboolean run_posted(gpointer data) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  (*work)();
  return G_SOURCE_REMOVE;
}

// Answers one page message through WebKit's reply object, on the main thread.
class ReplyResponder final : public Responder {
 public:
  // The reply and the JS context each get their own reference, so the responder may outlive the
  // signal handler that created it.
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // The last reference to the responder may be dropped off the main thread, for example on the
  // reader pool, so the final unrefs are posted to the main loop instead of run here.
  ~ReplyResponder() override {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    post([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  // The reply text is built on the calling thread; only the hand-off in send touches WebKit.
  void resolve(Json value) override { send(reply_text(Reply(std::move(value)))); }
  void reject(std::string text) override { send(reply_text(Reply(fail(std::move(text))))); }
  void reject_null() override { send(null_rejection_text()); }

 private:
  // Extra references are taken before posting so the reply and context stay alive until the posted
  // work runs, even if the responder is destroyed first; the posted work drops them again.
  void send(std::string text) {
    WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
    JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
    post([reply, context, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Only web and mail links count as external; any other scheme outside the app is refused by
// on_decide_policy without opening anything.
bool is_external_link(const char* uri) {
  return g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "mailto:");
}

constexpr const char* kIconName = "yarno";
constexpr std::string_view kIconAsset = "yarno.svg";

// The canvas colours of the two themes, painted before the page's first frame so a dark
// start does not flash white.
constexpr GdkRGBA kLightCanvas{1.0, 1.0, 1.0, 1.0};
constexpr GdkRGBA kDarkCanvas{0x18 / 255.0, 0x19 / 255.0, 0x22 / 255.0, 1.0};

// Whether the desktop asks for dark windows, which is what "auto" follows in the page.
bool desktop_prefers_dark() {
  // With no default settings, for example without a display, the light canvas is chosen.
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  // Either the explicit dark preference or a theme name ending in "-dark" or ":dark" counts, so a
  // dark-named theme gives a dark canvas even when the preference flag is off.
  bool dark = prefer_dark || (theme != nullptr && (g_str_has_suffix(theme, "-dark") || g_str_has_suffix(theme, ":dark")));
  // g_object_get hands back a newly allocated copy of the string property, which must be freed
  // here.
  g_free(theme);
  return dark;
}

// A page menu offers editing and copying only: the browser's own entries (back, forward,
// reload, open link, inspect) would break out of the app's pages.
bool keep_menu_item(WebKitContextMenuAction action) {
  // Any action not listed falls through to default and is dropped.
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  // Returning TRUE suppresses the menu, so outside editable fields and selections no menu is shown
  // at all.
  if (!webkit_hit_test_result_context_is_editable(hit) && !webkit_hit_test_result_context_is_selection(hit)) {
    return TRUE;
  }
  // Items are collected first and removed after the walk, because removing during the walk would
  // change the list being iterated.
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (!webkit_context_menu_item_is_separator(entry) && !keep_menu_item(webkit_context_menu_item_get_stock_action(entry))) {
      dropped.push_back(entry);
    }
  }
  for (WebKitContextMenuItem* entry : dropped) webkit_context_menu_remove(menu, entry);
  // If filtering left nothing, the menu is suppressed rather than shown empty.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

// Queues work on the default main context from any thread; the function moves to the heap and
// run_posted frees it after one run. If the calling thread already owns the default context, GLib
// runs the work at once instead of queuing it.
void post(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                             nullptr);
}

struct Desktop::Impl {
  AppConfig config;
  AssetTable assets;
  Dispatcher& dispatcher;
  // This reference is released in ~Desktop; every view is created in this context, so all views
  // share the scheme handler and the in-memory storage.
  WebKitWebContext* context = nullptr;
  // Each view has its own content manager, so a message identifies its view and so its
  // window's label.
  struct View {
    std::string label;
    WebKitWebView* web_view;
    // The address of the page the view last committed, not the one it was asked to load:
    // only a committed app page may send commands.
    std::string committed_uri;
    // Where the view starts and returns to when a load of one of its addresses fails.
    std::string start_uri;
  };
  // The map is keyed by content manager because on_message receives only the manager; when only
  // the web view is known, find_view searches the map linearly.
  std::map<WebKitUserContentManager*, View> views;
  std::function<void()> on_main_closed;
  // Runs whenever one of the app's windows gains the keyboard focus.
  std::function<void()> on_focus;
  // Called with the label after a companion window is destroyed and its view removed; the main
  // window reports through on_main_closed instead.
  std::function<void(const std::string&)> on_window_destroyed;
  // The open companion windows by label.
  std::map<std::string, GtkWidget*> companions;
  // Fixed at construction; when set, every new view is marked as controlled by automation.
  bool automation = false;
  // Both are cleared by the main window's destroy handler, so null means no main window is open.
  WebKitWebView* main_view = nullptr;
  GtkWidget* main_window = nullptr;
  // Reads large page messages off the main thread, one at a time.
  asio::thread_pool reader{1};

  Impl(const AppConfig& c, AssetTable a, Dispatcher& d, bool automated)
      : config(c), assets(a), dispatcher(d), automation(automated) {}

  // Every window of the app reports when it gains the focus (a study-time sync starts then).
  void watch_focus(GtkWidget* window) {
    // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK;
    // returning FALSE lets GTK's own focus handling go on.
    g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       auto* impl = static_cast<Impl*>(data);
                       if (impl->on_focus) impl->on_focus();
                       return FALSE;
                     }),
                     this);
  }

  // The window icon is the app's own picture from the front end's files; the icon theme's
  // "yarno" (installed by the run script) stands in when it cannot be read.
  void set_window_icon(GtkWindow* window) {
    // The themed name is set first, so the window still has an icon when the asset is missing or
    // fails to decode.
    gtk_window_set_icon_name(window, kIconName);
    const AssetRecord* record = assets.find(kIconAsset);
    auto bytes = record != nullptr ? assets.contents(*record) : std::nullopt;
    if (!bytes) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The SVG is rendered at 256 by 256 pixels.
    gdk_pixbuf_loader_set_size(loader, 256, 256);
    bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr);
    // The loader is closed even after a failed write; the pixbuf is used only when both calls
    // succeeded, and because the loader owns it, only the loader is unreffed.
    if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
    }
    g_object_unref(loader);
  }

  View* find_view(WebKitWebView* web_view) {
    for (auto& [manager, view] : views) {
      if (view.web_view == web_view) return &view;
    }
    return nullptr;
  }

  // Answers every request on the app scheme from the asset table; a URI that maps to no asset, or
  // to one whose contents cannot be read, finishes with a not-found error.
  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto path = asset_path_from_uri(uri, self->config.scheme, self->config.scheme_host);
    const AssetRecord* record = path ? self->assets.find(*path) : nullptr;
    auto contents = record ? self->assets.contents(*record) : std::nullopt;
    if (!contents) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The contents move into a heap string owned by the GBytes, whose free function deletes it
    // when the last reference goes, so the data stays valid while WebKit reads the stream.
    auto* held = new std::string(std::move(*contents));
    GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(held->size()));
    // Dereferencing path is sound here, because contents can only be present when path was found.
    std::string type(asset_mime_type(*path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Each response carries the app's content security policy and nosniff, so the browser keeps
    // the type that asset_mime_type chose instead of guessing one.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string csp(self->config.content_security_policy);
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response and the stream hold their own references, so the local ones are dropped right
    // away.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Returning TRUE tells WebKit the message will be answered through the reply object; an unknown
  // manager gets FALSE and no answer from this handler.
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto found = self->views.find(manager);
    if (found == self->views.end()) return FALSE;
    const View& view = found->second;
    // The responder is built before the value is checked, so even a malformed message gets a
    // rejection.
    auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
      responder->reject("malformed message");
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string body = text ? text : "";
    g_free(text);
    // Messages up to kMainThreadMessageBytes are parsed and dispatched here; larger ones go to the
    // reader thread so their parsing does not stall the main loop.
    if (body.size() <= kMainThreadMessageBytes) {
      deliver_message(self->dispatcher, body, view.committed_uri, view.label, self->config, std::move(responder));
      return TRUE;
    }
    // The committed page and label are copied now, because the view may change page or be removed
    // before the reader runs.
    asio::post(self->reader, [self, body = std::move(body), page = view.committed_uri, label = view.label,
                              responder = std::move(responder)]() mutable {
      auto message = parse_bridge_message(body, page, self->config);
      post([self, message = std::move(message), label = std::move(label), responder = std::move(responder)]() mutable {
        dispatch_message(self->dispatcher, std::move(message), label, std::move(responder));
      });
    });
    return TRUE;
  }

  // Only the committed event updates the address, so a page still loading or one that never
  // commits is not taken as the view's page; a view missing from the map is ignored.
  static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    View* view = static_cast<Impl*>(data)->find_view(web_view);
    const char* uri = webkit_web_view_get_uri(web_view);
    if (view != nullptr) view->committed_uri = uri != nullptr ? uri : "";
  }

  // A failed load (a missing page, an address the scheme refuses) would leave WebKit's own
  // error page in the window: the view goes back to its start page instead.
  static gboolean on_load_failed(WebKitWebView* web_view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                 gpointer data) {
    // A navigation the policy refused, or one replaced by another, is no failure of the page.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
      return FALSE;
    }
    View* view = static_cast<Impl*>(data)->find_view(web_view);
    if (view == nullptr) return FALSE;
    // Cleared so that no message counts as coming from an app page until a load commits again.
    view->committed_uri.clear();
    // Never loop on a start page that itself fails; the window then stays empty.
    if (failing_uri != nullptr && view->start_uri == failing_uri) return TRUE;
    // Returning TRUE keeps WebKit from showing its own error page while the start page loads.
    webkit_web_view_load_uri(web_view, view->start_uri.c_str());
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Responses are left to WebKit; only navigation and new-window decisions are filtered.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only a navigation to an app address is used; a new-window request is ignored even when it
    // points at an app address.
    if (uri != nullptr && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri, self->config)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Anything else stays out of the app's views; a link the user followed opens in the
    // user's browser.
    if (uri != nullptr && is_external_link(uri) && webkit_navigation_action_is_user_gesture(action)) {
      // The browser opens over the view's toplevel window when there is one, otherwise with no
      // parent.
      GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
      gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, uri, GDK_CURRENT_TIME,
                             nullptr);
    }
    // An external link followed without a user gesture, for example one a script started, is
    // ignored and opens nothing.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Returning no view refuses every request from a page to open a new web view.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // What a companion window's "destroy" handler needs: the desktop and the window's label.
  struct CompanionHandle {
    Impl* impl;
    std::string label;
  };
  // Given as the destroy notify of the connection, so the handle lives exactly as long as the
  // destroy handler that uses it.
  static void release_companion_handle(gpointer data, GClosure*) { delete static_cast<CompanionHandle*>(data); }
  static void on_companion_destroyed(GtkWidget*, gpointer data) {
    auto* handle = static_cast<CompanionHandle*>(data);
    Impl* owner = handle->impl;
    // Only the view with this label is removed, so the views of other windows stay in the map.
    owner->companions.erase(handle->label);
    for (auto it = owner->views.begin(); it != owner->views.end(); ++it) {
      if (it->second.label == handle->label) {
        owner->views.erase(it);
        break;
      }
    }
    if (owner->on_window_destroyed) owner->on_window_destroyed(handle->label);
  }

  // A WebDriver session drives the main window's view.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    // Returns null when no main window is open.
    return static_cast<Impl*>(data)->main_view;
  }

  // Names the application for the WebDriver session, and makes the session's new-view requests
  // return main_view.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Yarno");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
  }

  // Each view gets its own new content manager with a "yarno" handler that expects replies; since
  // the manager is the map key, no two views share one.
  WebKitWebView* create_view(const std::string& label, const std::string& start_uri, const GdkRGBA& canvas) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "yarno", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::yarno", G_CALLBACK(on_message), this);
    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                     "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    // The web view keeps its own reference to the manager, so the map key stays valid while the
    // view lives.
    g_object_unref(manager);
    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    // Developer tools and windows opened by script are turned off for every view.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The canvas colour is set before any load, so the window shows it until the page paints.
    webkit_web_view_set_background_color(web_view, &canvas);
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(web_view, "context-menu", G_CALLBACK(on_context_menu), this);
    // The committed address starts empty, so no message counts as coming from an app page before
    // the first load commits.
    views[manager] = View{label, web_view, "", start_uri};
    return web_view;
  }
};

Desktop::Desktop(const AppConfig& config, AssetTable assets, Dispatcher& dispatcher, bool automation)
    : impl_(std::make_unique<Impl>(config, assets, dispatcher, automation)) {
  // The front end keeps nothing in the web view: its storage lives in memory only.
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new_ephemeral();
  impl_->context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, nullptr));
  g_object_unref(data_manager);
  // Web content runs sandboxed, and the document-viewer cache model keeps caching to a minimum.
  webkit_web_context_set_sandbox_enabled(impl_->context, TRUE);
  webkit_web_context_set_cache_model(impl_->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string scheme(config.scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  // The app scheme is registered as secure and CORS-enabled, so its pages are treated as a secure
  // origin and cross-origin requests to it are allowed.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // serve receives impl_ as its data; the pointer stays valid because the context is released in
  // ~Desktop while impl_ still exists.
  webkit_web_context_register_uri_scheme(impl_->context, scheme.c_str(), Impl::serve, impl_.get(), nullptr);
  if (automation) {
    // WebDriver control is allowed only when the desktop was built in automation mode.
    webkit_web_context_set_automation_allowed(impl_->context, TRUE);
    g_signal_connect(impl_->context, "automation-started", G_CALLBACK(Impl::on_automation_started), impl_.get());
  }
}

Desktop::~Desktop() {
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

void Desktop::present_main_window() {
  if (impl_->main_window != nullptr) gtk_window_present(GTK_WINDOW(impl_->main_window));
}

void Desktop::open_main_window(std::function<void()> on_closed, std::string_view start_theme) {
  const WindowConfig& window_config = impl_->config.main_window;
  impl_->on_main_closed = std::move(on_closed);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::string title(window_config.title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), window_config.width, window_config.height);
  GdkGeometry geometry{};
  geometry.min_width = window_config.min_width;
  geometry.min_height = window_config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);

  impl_->set_window_icon(GTK_WINDOW(window));
  std::string url = std::string(impl_->config.scheme) + "://" + std::string(impl_->config.scheme_host) + "/" +
                    std::string(window_config.page);
  // An explicit "dark" or "light" wins; any other value follows the desktop, so "auto" on a dark
  // desktop gives kDarkCanvas.
  bool dark = start_theme == "dark" || (start_theme != "light" && desktop_prefers_dark());
  WebKitWebView* web_view = impl_->create_view(std::string(window_config.label), url, dark ? kDarkCanvas : kLightCanvas);
  impl_->main_view = web_view;
  impl_->main_window = window;
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  impl_->watch_focus(window);
  // Destroying the main window clears every view, companions' included, before on_main_closed
  // runs.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     impl->views.clear();
                     impl->main_view = nullptr;
                     impl->main_window = nullptr;
                     if (impl->on_main_closed) impl->on_main_closed();
                   }),
                   impl_.get());
  // The load starts only after the handlers are connected, so its first commit is recorded.
  webkit_web_view_load_uri(web_view, url.c_str());
  gtk_widget_show_all(window);
}

void Desktop::set_focus_handler(std::function<void()> on_focus) { impl_->on_focus = std::move(on_focus); }
namespace {

// Runs `work` on the main thread and waits for its answer. Never call it there.
template <class T>
T on_main_thread(std::function<T()> work) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  // The promise is shared with the posted work, which stores work's result in it; the caller
  // blocks in get until the main loop has run it.
  post([promise, work = std::move(work)] { promise->set_value(work()); });
  return future.get();
}

// Reads both the full monitor rectangle and the work area, along with the monitor's integer scale
// factor.
MonitorArea monitor_area(GdkMonitor* monitor) {
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  return MonitorArea{geometry.x,     geometry.y, geometry.width, geometry.height, work.x,
                     work.y,         work.width, work.height,    gdk_monitor_get_scale_factor(monitor)};
}

}  // namespace

void Desktop::on_window_destroyed(std::function<void(const std::string&)> callback) {
  impl_->on_window_destroyed = std::move(callback);
}

Result<std::optional<MonitorArea>> Desktop::current_monitor() {
  Impl* impl = impl_.get();
  return on_main_thread<Result<std::optional<MonitorArea>>>([impl]() -> Result<std::optional<MonitorArea>> {
    GdkDisplay* display = gdk_display_get_default();
    // With no display or no main window the call fails; a window with no GdkWindow falls back to
    // the primary monitor, and only when that is also missing is the answer empty.
    if (display == nullptr || impl->main_window == nullptr) return AppError::MpvPlaybackFailed;
    GdkWindow* window = gtk_widget_get_window(impl->main_window);
    GdkMonitor* monitor = window != nullptr ? gdk_display_get_monitor_at_window(display, window) : nullptr;
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) return std::optional<MonitorArea>{};
    return std::optional<MonitorArea>(monitor_area(monitor));
  });
}

bool Desktop::visible_and_focused(const std::string& label) {
  Impl* impl = impl_.get();
  return on_main_thread<bool>([impl, label]() -> bool {
    GtkWidget* window = nullptr;
    // The label "main" names the main window; any other label is looked up among the companions,
    // and an unknown label answers false.
    if (label == "main") {
      window = impl->main_window;
    } else if (auto found = impl->companions.find(label); found != impl->companions.end()) {
      window = found->second;
    }
    if (window == nullptr || !gtk_widget_get_visible(window)) return false;
    // Either the window's active flag or GTK's toplevel focus counts as focused.
    return gtk_window_is_active(GTK_WINDOW(window)) || gtk_window_has_toplevel_focus(GTK_WINDOW(window));
  });
}

std::optional<std::vector<MonitorArea>> Desktop::monitors() {
  return on_main_thread<std::optional<std::vector<MonitorArea>>>([]() -> std::optional<std::vector<MonitorArea>> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    std::vector<MonitorArea> out;
    // A monitor the display returns as null is skipped, so the list can be shorter than the
    // reported count.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(monitor_area(monitor));
    }
    return out;
  });
}

Status Desktop::open_companion(const std::string& label, const std::optional<StudyGeometry>& geometry,
                               bool auto_pause) {
  Impl* impl = impl_.get();
  return on_main_thread<Status>([impl, label, geometry, auto_pause]() -> Status {
    // A label that already has an open window is refused with an error rather than replaced.
    if (impl->companions.contains(label)) return AppError::MpvPlaybackFailed;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) return AppError::MpvPlaybackFailed;
    gtk_window_set_title(GTK_WINDOW(window), std::string(kCompanionTitle).c_str());
    GdkGeometry hints{};
    hints.min_width = kCompanionMinWidth;
    hints.min_height = kCompanionMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    // A saved geometry sets both size and position; without one the window gets the default size
    // and GTK places it.
    if (geometry) {
      gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(geometry->companion_width),
                                  static_cast<int>(geometry->companion_height));
      gtk_window_move(GTK_WINDOW(window), geometry->companion_x, geometry->companion_y);
    } else {
      gtk_window_set_default_size(GTK_WINDOW(window), kCompanionDefaultWidth, kCompanionDefaultHeight);
    }
    impl->set_window_icon(GTK_WINDOW(window));
    std::string url = std::string(impl->config.scheme) + "://" + std::string(impl->config.scheme_host) + "/" +
                      companion_page(auto_pause);
    // The companion is always dark.
    WebKitWebView* web_view = impl->create_view(label, url, kDarkCanvas);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
    impl->companions[label] = window;
    // The handle is owned by the signal connection and freed by release_companion_handle when that
    // connection goes.
    auto* held = new Impl::CompanionHandle{impl, label};
    g_signal_connect_data(window, "destroy", G_CALLBACK(Impl::on_companion_destroyed), held,
                          Impl::release_companion_handle, GConnectFlags(0));
    webkit_web_view_load_uri(web_view, url.c_str());
    gtk_widget_show_all(window);
    return {};
  });
}

void Desktop::close_window(const std::string& label) {
  Impl* impl = impl_.get();
  // The lookup runs later on the main loop, where the window may already be gone; an unknown label
  // then does nothing.
  post([impl, label] {
    auto found = impl->companions.find(label);
    if (found != impl->companions.end()) gtk_widget_destroy(found->second);
  });
}

void Desktop::close_windows() {
  while (!impl_->companions.empty()) gtk_widget_destroy(impl_->companions.begin()->second);
  // The main window is destroyed last; its destroy handler clears the views and calls
  // on_main_closed.
  if (impl_->main_window != nullptr) gtk_widget_destroy(impl_->main_window);
}

void Desktop::emit(std::string_view event, const Json& payload) {
  // The script is built on the calling thread and evaluated on the main loop in every view in the
  // map, with no result awaited.
  std::string script = event_script(event, payload);
  Impl* impl = impl_.get();
  post([impl, script = std::move(script)] {
    for (auto& [manager, view] : impl->views) {
      webkit_web_view_evaluate_javascript(view.web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    }
  });
}

}  // namespace yarno::app::gtk
