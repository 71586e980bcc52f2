#pragma once
// The command bridge's side that needs no display: invocations, their answers, argument
// decoding with the bridge's own error texts, and the dispatcher over the command table.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/blocking.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::app {

// A command's answer: the JSON result, or one public error text.
using Reply = Result<Json, std::string>;

// Answers one invocation; may be called from any thread, exactly once.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(Json value) = 0;
  // The rejection value: a public error text or one of the bridge's own errors.
  virtual void reject(std::string text) = 0;
  // A rejection whose value is JSON null rather than a text (`install_update` refused by the
  // window rule). A responder that cannot carry one rejects with an empty text.
  virtual void reject_null() { reject(std::string()); }
};

struct Invocation {
  std::string command;
  // The label of the window whose web view delivered the message; never taken from the
  // message itself.
  std::string window_label;
  Json args = Json::object();
  std::shared_ptr<Responder> responder;
};

// A command with its arguments decoded, ready to run. Exactly one of the two is set.
struct PreparedCommand {
  std::function<asio::awaitable<Reply>()> task;  // runs on the async runtime
  std::function<Reply()> now;                    // runs on the delivering thread
};

// Decodes the arguments and binds them (and the caller's label) into the command's work;
// a failure is the bridge's own argument error.
using CommandHandler =
    std::function<Result<PreparedCommand, std::string>(const Json& args, const std::string& window_label)>;

// The bridge's own texts.
std::string unknown_command_error(std::string_view command);
std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view reason);

// Reads one argument by key: missing (or null) and undecodable values become the bridge's
// argument error naming the key and the command.
template <class T>
Result<T, std::string> decode_argument(std::string_view command, const Json& args,
                                       std::string_view key,
                                       const std::function<Result<T, std::string>(const Json&)>& read) {
  if (!args.is_object()) return fail(invalid_argument_error(command, key, "arguments must be an object"));
  auto found = args.find(std::string(key));
  if (found == args.end() || found->is_null()) {
    return fail(invalid_argument_error(
        command, key, std::string("command ") + std::string(command) + " missing required key " + std::string(key)));
  }
  auto value = read(*found);
  if (!value.ok()) return fail(invalid_argument_error(command, key, value.error()));
  return std::move(value).value();
}

class Dispatcher {
 public:
  explicit Dispatcher(asio::any_io_executor runtime) : runtime_(std::move(runtime)) {}

  // Registers the handler of a command of the table; other names are ignored and give false.
  bool add(std::string_view name, CommandHandler handler);

  // True when the name is a command (it is then answered through the invocation's
  // responder); false for any other name, which runs nothing and answers nothing.
  bool dispatch(Invocation invocation);

  std::vector<std::string> registered_names() const;

 private:
  asio::any_io_executor runtime_;
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// A command whose work is not built yet: checks that its argument keys are present and the
// window rule, then answers the generic public error text.
CommandHandler unbuilt_command(std::string_view name);

// A command whose work runs on the blocking pool: `work` returns a Result, and the command
// answers `to_json` of its value or the public text of its error ("local operation busy" when
// the pool fails the work).
template <class Work, class ToJson>
PreparedCommand blocking_command(Work work, ToJson to_json) {
  PreparedCommand command;
  command.task = [work = std::move(work), to_json = std::move(to_json)]() -> asio::awaitable<Reply> {
    auto result = co_await blocking(work);
    if (!result.ok()) co_return fail(public_error(result.error()));
    co_return to_json(std::move(result).value());
  };
  return command;
}

// Sends a reply to a responder.
void answer(Responder& responder, Reply reply);

}  // namespace yarno::app
