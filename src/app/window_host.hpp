#pragma once
// Windows that show an outside page (the AniList sign-in): opened by label, watched through
// their navigations and their end, focused and closed by label. The desktop shell owns the
// real one (every window call runs on the main thread through `gtk::post`); tests hand the
// commands a scripted one.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace yarno::app {

struct ExternalWindow {
  std::string label;
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

enum class NavigationVerdict {
  allow,
  block,
  // Loads as a sub-frame; refused once its response shows it would be the window's own page.
  frame_only,
};

// Called on the main thread.
struct ExternalWindowHandlers {
  // Decides every navigation request of the window, before it is sent.
  std::function<NavigationVerdict(const std::string& url)> navigation;
  // A `frame_only` navigation turned out to be the window's own page; it was stopped.
  std::function<void(const std::string& url)> page_refused;
  // The window is gone: closed by the learner or by `close`.
  std::function<void()> destroyed;
  // The window could not be built; nothing is open.
  std::function<void()> failed;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Any thread. Claims the label at once and opens the window on the main thread; false, and
  // nothing opened, when a window with the label exists.
  virtual bool open(ExternalWindow window, ExternalWindowHandlers handlers) = 0;
  // Any thread. True when a window with the label exists; it is brought to the front.
  virtual bool focus(std::string_view label) = 0;
  // Any thread. Closes the window with the label, if any; its `destroyed` handler runs.
  virtual void close(std::string_view label) = 0;
};

}  // namespace yarno::app
