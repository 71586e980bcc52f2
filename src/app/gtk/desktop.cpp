#include "app/gtk/desktop.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>

#include "app/bridge_message.hpp"

namespace yarno::app::gtk {

namespace {

gboolean run_posted(gpointer data) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  (*work)();
  return G_SOURCE_REMOVE;
}

// Answers one page message through WebKit's reply object, on the main thread.
class ReplyResponder final : public Responder {
 public:
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ReplyResponder() override {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    post([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  void resolve(Json value) override { send(reply_text(Reply(std::move(value)))); }
  void reject(std::string text) override { send(reply_text(Reply(fail(std::move(text))))); }

 private:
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

bool is_external_link(const char* uri) {
  return g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "mailto:");
}

}  // namespace

void post(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                             nullptr);
}

struct Desktop::Impl {
  AppConfig config;
  AssetTable assets;
  Dispatcher& dispatcher;
  WebKitWebContext* context = nullptr;
  // Each view has its own content manager, so a message identifies its view and so its
  // window's label.
  struct View {
    std::string label;
    WebKitWebView* web_view;
  };
  std::map<WebKitUserContentManager*, View> views;
  std::function<void()> on_main_closed;
  bool automation = false;
  WebKitWebView* main_view = nullptr;
  GtkWidget* main_window = nullptr;

  Impl(const AppConfig& c, AssetTable a, Dispatcher& d, bool automated)
      : config(c), assets(a), dispatcher(d), automation(automated) {}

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
    auto* held = new std::string(std::move(*contents));
    GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(held->size()));
    std::string type(asset_mime_type(*path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string csp(self->config.content_security_policy);
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto found = self->views.find(manager);
    if (found == self->views.end()) return FALSE;
    const View& view = found->second;
    const char* page = webkit_web_view_get_uri(view.web_view);
    auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
      responder->reject("malformed message");
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    deliver_message(self->dispatcher, text ? text : "", page ? page : "", view.label, self->config,
                    std::move(responder));
    g_free(text);
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri, self->config)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Anything else stays out of the app's views; a link the user followed opens in the
    // user's browser.
    if (uri != nullptr && is_external_link(uri) && webkit_navigation_action_is_user_gesture(action)) {
      GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
      gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, uri, GDK_CURRENT_TIME,
                             nullptr);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // A WebDriver session drives the main window's view.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->main_view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Yarno");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
  }

  WebKitWebView* create_view(const std::string& label) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "yarno", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::yarno", G_CALLBACK(on_message), this);
    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                     "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(manager);
    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), this);
    views[manager] = View{label, web_view};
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
  webkit_web_context_set_sandbox_enabled(impl_->context, TRUE);
  webkit_web_context_set_cache_model(impl_->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string scheme(config.scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(impl_->context, scheme.c_str(), Impl::serve, impl_.get(), nullptr);
  if (automation) {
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

void Desktop::open_main_window(std::function<void()> on_closed) {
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

  WebKitWebView* web_view = impl_->create_view(std::string(window_config.label));
  impl_->main_view = web_view;
  impl_->main_window = window;
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     impl->views.clear();
                     impl->main_view = nullptr;
                     impl->main_window = nullptr;
                     if (impl->on_main_closed) impl->on_main_closed();
                   }),
                   impl_.get());
  std::string url = std::string(impl_->config.scheme) + "://" + std::string(impl_->config.scheme_host) + "/" +
                    std::string(window_config.page);
  webkit_web_view_load_uri(web_view, url.c_str());
  gtk_widget_show_all(window);
}

void Desktop::close_windows() {
  if (impl_->main_window != nullptr) gtk_widget_destroy(impl_->main_window);
}

void Desktop::emit(std::string_view event, const Json& payload) {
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
