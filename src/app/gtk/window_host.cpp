/*
 * Hosts windows for outside pages on the GTK main thread. open, focus and close may be called from
 * any thread: a mutex-guarded label set answers at once whether a label is taken, and the GTK work
 * is posted. build gives each window a fresh ephemeral WebKit context and connects policy, create
 * and destroy signals through a heap Binding holding a shared pointer to the host. Navigation
 * verdicts come from the window's handlers, and addresses allowed only as sub-frames are
 * remembered until their response, a main-frame response for one being refused. Destroying a
 * window drops its entry and label and then calls its destroyed handler.
 */
#include "app/gtk/window_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "app/gtk/desktop.hpp"

namespace yarno::app::gtk {

namespace {

// Owned by windows_; `window` is the GTK toplevel, not separately referenced.
struct OpenWindow {
  GtkWidget* window = nullptr;
  ExternalWindowHandlers handlers;
};

class GtkWindowHost final : public WindowHost, public std::enable_shared_from_this<GtkWindowHost> {
 public:
  explicit GtkWindowHost(std::vector<TrustedTestCertificate> certificates) : certificates_(std::move(certificates)) {}

  bool open(ExternalWindow window, ExternalWindowHandlers handlers) override {
    {
      std::lock_guard lock(labels_mutex_);
      // The label is reserved before the window exists, so a second open with the same label fails
      // even before build runs.
      if (!labels_.insert(window.label).second) return false;
    }
    // shared_from_this needs the host to be owned by a shared_ptr, as make_window_host ensures;
    // the posted work keeps the host alive.
    auto self = shared_from_this();
    post([self, window = std::move(window), handlers = std::move(handlers)]() mutable {
      self->build(std::move(window), std::move(handlers));
    });
    return true;
  }

  bool focus(std::string_view label) override {
    {
      std::lock_guard lock(labels_mutex_);
      // A reserved label whose build has not yet run passes this check; the posted lookup then
      // finds nothing and does nothing, though true was returned.
      if (!labels_.contains(std::string(label))) return false;
    }
    auto self = shared_from_this();
    post([self, label = std::string(label)] {
      auto found = self->windows_.find(label);
      if (found != self->windows_.end()) gtk_window_present(GTK_WINDOW(found->second->window));
    });
    return true;
  }

  void close(std::string_view label) override {
    auto self = shared_from_this();
    post([self, label = std::string(label)] {
      auto found = self->windows_.find(label);
      // Destroying the widget fires on_destroy, which removes the entry and frees the label.
      if (found != self->windows_.end()) gtk_widget_destroy(found->second->window);
    });
  }

 private:
  // Signal data: the host and the window's label.
  struct Binding {
    // Keeps the host alive while any window's signals can still fire; freed by the destroy
    // connection's notifier.
    std::shared_ptr<GtkWindowHost> host;
    std::string label;
  };

  OpenWindow* find(const std::string& label) {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
  }

  void release_label(const std::string& label) {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(label);
  }

  WebKitWebContext* isolated_context() {
    // A new ephemeral data manager per window: nothing is kept on disk and no cookies or storage
    // are shared with other windows.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    for (const auto& certificate : certificates_) {
      GError* error = nullptr;
      GTlsCertificate* tls = g_tls_certificate_new_from_file(certificate.pem_file.c_str(), &error);
      // A certificate file that fails to load is skipped, its error freed, and the window opens
      // without it.
      if (tls == nullptr) {
        if (error != nullptr) g_error_free(error);
        continue;
      }
      for (const auto& host : certificate.hosts)
        webkit_web_context_allow_tls_certificate_for_host(context, tls, host.c_str());
      g_object_unref(tls);
    }
    return context;
  }

  void build(ExternalWindow spec, ExternalWindowHandlers handlers) {
    WebKitWebContext* context = isolated_context();
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    // On failure the label is freed so a later open can use it again, and the failed handler is
    // told.
    if (view == nullptr) {
      release_label(spec.label);
      if (handlers.failed) handlers.failed();
      return;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    // Only the minimum size is hinted; the default size is merely the starting size.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), view);

    auto entry = std::make_unique<OpenWindow>();
    entry->window = window;
    entry->handlers = std::move(handlers);
    // Stored before any signal is connected, so on_decide_policy finds the entry for the first
    // navigation.
    windows_[spec.label] = std::move(entry);

    // One binding serves both decide-policy and destroy; only the destroy connection frees it.
    auto* binding = new Binding{shared_from_this(), spec.label};
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), binding);
    // Returning null from create refuses every new window the page asks for.
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), binding,
                          [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
                          static_cast<GConnectFlags>(0));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), spec.url.c_str());
    gtk_widget_show_all(window);
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no new windows
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    OpenWindow* entry = binding->host->find(binding->label);
    // A window no longer registered loads nothing more.
    if (entry == nullptr) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Sub-frame navigations arrive here too and cannot be told apart: the callback is
      // blocked wherever it appears, anything unknown waits for its response.
      NavigationVerdict verdict = entry->handlers.navigation ? entry->handlers.navigation(uri ? uri : "")
                                                             : NavigationVerdict::block;
      if (verdict == NavigationVerdict::block) {
        webkit_policy_decision_ignore(decision);
      } else {
        // The address is remembered so that its response can be checked for where it lands.
        if (verdict == NavigationVerdict::frame_only) binding->host->frame_only_.insert(uri ? uri : "");
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      std::string target = uri ? uri : "";
      // Refused only when a frame-only address arrives as the main frame's main resource: if
      // address X was judged frame_only, X still loads inside a sub-frame, but as the top-level
      // page it is ignored and page_refused receives X.
      if (binding->host->frame_only_.contains(target) && webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        webkit_policy_decision_ignore(decision);
        if (entry->handlers.page_refused) entry->handlers.page_refused(target);
        return TRUE;
      }
      // Leaves the response to WebKit's default handling.
      return FALSE;  // WebKit's default: show what it can show
    }
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    auto& host = *binding->host;
    auto found = host.windows_.find(binding->label);
    if (found == host.windows_.end()) return;
    // The handlers are moved out before erase destroys the entry; the destroyed handler runs after
    // the entry and label are gone, so it may open a window with the same label again.
    ExternalWindowHandlers handlers = std::move(found->second->handlers);
    host.windows_.erase(found);
    // frame_only_ is shared by all windows, so this clears the remembered addresses of every
    // window.
    host.frame_only_.clear();
    host.release_label(binding->label);
    if (handlers.destroyed) handlers.destroyed();
  }

  std::vector<TrustedTestCertificate> certificates_;
  std::mutex labels_mutex_;  // guards labels_
  std::set<std::string> labels_;
  // Main thread only.
  std::map<std::string, std::unique_ptr<OpenWindow>> windows_;
  // Navigations allowed as sub-frames only, by address, until their response arrives.
  std::set<std::string> frame_only_;
};

}  // namespace

// Returned as a shared_ptr, which the host's use of shared_from_this requires.
std::shared_ptr<WindowHost> make_window_host(std::vector<TrustedTestCertificate> test_certificates) {
  return std::make_shared<GtkWindowHost>(std::move(test_certificates));
}

}  // namespace yarno::app::gtk
