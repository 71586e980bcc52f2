#pragma once
// The native open panels behind one small interface: one file (with an optional filter by
// extension) or one folder. The desktop shows the platform's panel; tests and automated runs
// script the answers. A chosen path is handed on as given: callers check it themselves.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

namespace yarno::app {

// A named filter over extensions (lower-case, without the dot); matched without regard to case.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// The chosen path, or nothing when the user cancelled.
using ChooserAnswer = std::function<void(std::optional<std::string>)>;

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Shows the panel for one file; `answer` runs exactly once, on any thread. Callable from any
  // thread; the caller's thread is never blocked.
  virtual void choose_file(std::optional<FileFilter> filter, ChooserAnswer answer) = 0;
  // The same for one folder, without a filter.
  virtual void choose_folder(ChooserAnswer answer) = 0;
};

// The panel filter of video files: "Video" over mkv, mp4, m4v, webm, mov and avi, in that order.
FileFilter video_file_filter();

// A shell pattern that matches the extension in any letter case: "mkv" gives "*.[mM][kK][vV]".
std::string extension_pattern(std::string_view extension);

// Suspends the calling task until the user answers the panel; resumes on the task's executor.
asio::awaitable<std::optional<std::string>> choose_file(FileChooser& chooser, std::optional<FileFilter> filter);
asio::awaitable<std::optional<std::string>> choose_folder(FileChooser& chooser);

// Answers panels from a list given in advance, in order; cancels once the list is used up.
// Used by tests and by automated end-to-end runs of the app.
class ScriptedFileChooser final : public FileChooser {
 public:
  struct Request {
    bool folder = false;
    std::optional<FileFilter> filter;
    friend bool operator==(const Request&, const Request&) = default;
  };

  ScriptedFileChooser() = default;
  explicit ScriptedFileChooser(std::vector<std::optional<std::string>> answers);

  // Queues the answer of a later panel (nothing = cancel).
  void push(std::optional<std::string> answer);
  // Every panel shown so far.
  std::vector<Request> requests() const;

  void choose_file(std::optional<FileFilter> filter, ChooserAnswer answer) override;
  void choose_folder(ChooserAnswer answer) override;

 private:
  std::optional<std::string> next(Request request);

  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<Request> requests_;
};

// The answers of an automated run, one per line in order; an empty line cancels that panel.
// At most 64 answers of at most 4,096 bytes each are read; the rest is ignored.
std::vector<std::optional<std::string>> scripted_answers(std::string_view lines);

}  // namespace yarno::app
