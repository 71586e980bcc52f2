#pragma once
// The desktop shell: GTK windows with WebKit views that load the front end from the app's
// scheme, the script message bridge and event delivery. Main thread only, except `post`.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/assets.hpp"
#include "app/bridge.hpp"
#include "app/config.hpp"
#include "app/events.hpp"
#include "app/study_windows.hpp"
#include "app/window_queries.hpp"

namespace yarno::app::gtk {

// Runs `work` on the main thread, from any thread.
void post(std::function<void()> work);

class Desktop final : public EventSink, public StudyWindows, public WindowQueries {
 public:
  // With `automation` the views accept a WebDriver session (end-to-end tests); off otherwise.
  Desktop(const AppConfig& config, AssetTable assets, Dispatcher& dispatcher, bool automation = false);
  ~Desktop() override;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Opens the main window as the configuration declares it. `start_theme` is the stored
  // appearance ("light", "dark" or "auto"): the view is painted in that theme's canvas colour
  // until the page draws.
  void open_main_window(std::function<void()> on_closed, std::string_view start_theme = "auto");
  // Brings the main window to the front, if it is open.
  void present_main_window();
  // Called on the main thread whenever a window of the app gains the keyboard focus.
  void set_focus_handler(std::function<void()> on_focus);
  // Closes every window (their views end with them); `on_closed` of the main window runs.
  void close_windows();

  // Hands an event to every window's page; callable from any thread.
  void emit(std::string_view event, const Json& payload) override;

  // Called on the main thread with the label of every window other than the main one that
  // has been destroyed (the user closed it, or it was asked to close).
  void on_window_destroyed(std::function<void(const std::string&)> callback);

  // The study layout's windows; callable from any thread except the main one (the calls that
  // answer wait for the main thread).
  Result<std::optional<MonitorArea>> current_monitor() override;
  std::optional<std::vector<MonitorArea>> monitors() override;
  Status open_companion(const std::string& label, const std::optional<StudyGeometry>& geometry,
                        bool auto_pause) override;
  void close_window(const std::string& label) override;

  // Whether the window is shown and has the keyboard focus; asked on the main thread.
  bool visible_and_focused(const std::string& label) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace yarno::app::gtk
