#pragma once
// The GTK native file chooser as the app's open panel.

#include <memory>

#include "app/file_chooser.hpp"

namespace yarno::app::gtk {

// Shows GTK's native chooser (the desktop portal's where one runs) on the main thread, over the
// app's focused window, with GTK's own title and buttons. Callable from any thread; the answer
// comes from the main thread.
std::shared_ptr<FileChooser> make_native_file_chooser();

}  // namespace yarno::app::gtk
