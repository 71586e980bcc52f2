/*
 * Turns the callback-style FileChooser panels into awaitable calls, builds the video filter and
 * case-blind shell patterns, and provides a chooser that answers from a queue. choose_file and
 * choose_folder wrap one chooser call in await_panel, which gives the chooser a one-shot answer
 * callback and resumes the awaiting coroutine with that answer on its own executor.
 * ScriptedFileChooser records every request and pops the next queued answer under one mutex, so
 * push, requests and panels may run on different threads. scripted_answers turns a
 * newline-separated script into the list that fills that queue.
 */
#include "app/file_chooser.hpp"

#include <cctype>
#include <memory>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/completion.hpp"
#include "integrations/mpv/local_files.hpp"

namespace yarno::app {

namespace {

constexpr std::size_t kMaxScriptedAnswers = 64;
constexpr std::size_t kMaxScriptedAnswerBytes = 4096;

using PanelAnswer = std::optional<std::string>;

// Runs `show(answer)` and resumes the awaiting task with the answer on its own executor.
template <class Show>
asio::awaitable<PanelAnswer> await_panel(Show show) {
  // The executor is read before suspending so the answer, which the chooser may deliver on any
  // thread, can be handed back to the task's own executor.
  auto executor = co_await asio::this_coro::executor;
  // async_initiate suspends the task and calls the initiation with the completion handler and the
  // moved-in show function.
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(PanelAnswer)>(
      [executor](auto handler, Show show) {
        // The panel may be answered after the runtime is gone (the app quit while it showed).
        using Done = Completion<decltype(handler), PanelAnswer>;
        auto done = make_completion<PanelAnswer>(std::move(handler), executor);
        show([done](PanelAnswer answer) { Done::complete(done, std::move(answer)); });
      },
      asio::use_awaitable, std::move(show));
}

}  // namespace

FileFilter video_file_filter() {
  FileFilter filter{"Video", {}};
  for (std::string_view extension : integrations::mpv::kVideoExtensions) filter.extensions.emplace_back(extension);
  return filter;
}

std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // Casting to unsigned char first keeps std::isalpha and the case conversions defined for bytes
    // above 127, such as parts of UTF-8 text.
    auto byte = static_cast<unsigned char>(c);
    // Only letters get a bracket pair; digits and other characters are copied unchanged, so "mp4"
    // gives "*.[mM][pP]4".
    if (std::isalpha(byte)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

asio::awaitable<std::optional<std::string>> choose_file(FileChooser& chooser, std::optional<FileFilter> filter) {
  // The filter is moved into the lambda, which is mutable so the filter can be moved again into
  // the chooser; the chooser is held by reference and must outlive the panel.
  return await_panel([&chooser, filter = std::move(filter)](ChooserAnswer answer) mutable {
    chooser.choose_file(std::move(filter), std::move(answer));
  });
}

asio::awaitable<std::optional<std::string>> choose_folder(FileChooser& chooser) {
  return await_panel([&chooser](ChooserAnswer answer) { chooser.choose_folder(std::move(answer)); });
}

ScriptedFileChooser::ScriptedFileChooser(std::vector<std::optional<std::string>> answers)
    : answers_(answers.begin(), answers.end()) {}

void ScriptedFileChooser::push(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<ScriptedFileChooser::Request> ScriptedFileChooser::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Every request is recorded, even one that arrives after the answers are used up, and that case
// answers nullopt, which callers read as a cancel.
std::optional<std::string> ScriptedFileChooser::next(Request request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  if (answers_.empty()) return std::nullopt;
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedFileChooser::choose_file(std::optional<FileFilter> filter, ChooserAnswer answer) {
  answer(next(Request{false, std::move(filter)}));
}

void ScriptedFileChooser::choose_folder(ChooserAnswer answer) { answer(next(Request{true, std::nullopt})); }

std::vector<std::optional<std::string>> scripted_answers(std::string_view lines) {
  std::vector<std::optional<std::string>> answers;
  // Parsing stops after kMaxScriptedAnswers entries, so a 70-line script yields 64 answers and its
  // last 6 lines are dropped.
  while (!lines.empty() && answers.size() < kMaxScriptedAnswers) {
    auto end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    // With no newline left, the rest is the final line and the view becomes empty, which ends the
    // loop; so "a\n" gives one answer, not an extra empty one.
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    // One trailing carriage return is removed, so a script with CRLF endings gives the same paths
    // as one with LF endings.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An over-long line is emptied and so becomes a cancel rather than a truncated path.
    if (line.size() > kMaxScriptedAnswerBytes) line = {};
    answers.push_back(line.empty() ? std::nullopt : std::optional<std::string>(line));
  }
  return answers;
}

}  // namespace yarno::app
