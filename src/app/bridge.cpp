/*
 * Maps each known command name to a handler and answers one invocation per dispatch call. dispatch
 * decodes the arguments, then applies the window rule, then runs the prepared work on the calling
 * thread or spawns it on the runtime executor. So a malformed call gets the argument error even
 * from a window that may not call the command. Exceptions thrown by a handler or its work become
 * the generic public error, and names with no registered handler fall back to unbuilt_command.
 */
#include "app/bridge.hpp"

#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/command_table.hpp"
#include "app/window_roles.hpp"
#include "core/error.hpp"

namespace yarno::app {

std::string unknown_command_error(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

void answer(Responder& responder, Reply reply) {
  if (reply.ok()) {
    responder.resolve(std::move(reply).value());
  } else {
    responder.reject(std::move(reply).error());
  }
}

// Stores the handler under the table's own name, which dispatch also looks up with; a second add
// for the same command replaces the first handler.
bool Dispatcher::add(std::string_view name, CommandHandler handler) {
  const CommandInfo* info = find_command(name);
  if (info == nullptr) return false;
  handlers_.insert_or_assign(std::string(info->name), std::move(handler));
  return true;
}

std::vector<std::string> Dispatcher::registered_names() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : handlers_) names.push_back(name);
  return names;
}

namespace {

// The command table chooses the refusal's form, and only Refusal::Reject carries the text.
void refuse(const CommandInfo& info, Responder& responder, std::string text) {
  switch (info.refusal) {
    case Refusal::Reject: responder.reject(std::move(text)); break;
    case Refusal::RejectNull: responder.reject_null(); break;
    case Refusal::ResolveFalse: responder.resolve(false); break;
  }
}

Reply guarded(const std::function<Reply()>& work) {
  try {
    return work();
  } catch (...) {
    return fail(std::string(kGenericPublicError));
  }
}

asio::awaitable<void> run_task(std::function<asio::awaitable<Reply>()> task,
                               std::shared_ptr<Responder> responder) {
  // Starts as the generic error, so a task that throws still leaves a failure to send; the shared
  // responder outlives dispatch, which returned long before.
  Reply reply = fail(std::string(kGenericPublicError));
  try {
    reply = co_await task();
  } catch (...) {
    reply = fail(std::string(kGenericPublicError));
  }
  answer(*responder, std::move(reply));
}

}  // namespace

bool Dispatcher::dispatch(Invocation invocation) {
  const CommandInfo* info = find_command(invocation.command);
  if (info == nullptr || invocation.responder == nullptr) return false;
  Responder& responder = *invocation.responder;

  auto found = handlers_.find(info->name);
  // A known command with no registered handler still answers, through unbuilt_command.
  CommandHandler handler = found != handlers_.end() ? found->second : unbuilt_command(info->name);

  // Starts as the generic error, which is what remains if the handler throws.
  Result<PreparedCommand, std::string> prepared = fail(std::string(kGenericPublicError));
  try {
    prepared = handler(invocation.args, invocation.window_label);
  } catch (...) {
    prepared = fail(std::string(kGenericPublicError));
  }
  // Argument errors are plain rejections sent before the window rule, whatever refusal form the
  // command has.
  if (!prepared.ok()) {
    responder.reject(std::move(prepared).error());
    return true;
  }
  // Checked only once decoding succeeded; its refusal takes the command's form, so a ResolveFalse
  // command answers false rather than an error text.
  if (auto allowed = require_command_window(invocation.window_label, info->name); !allowed.ok()) {
    refuse(*info, responder, std::move(allowed).error());
    return true;
  }
  PreparedCommand command = std::move(prepared).value();
  if (command.now) {
    answer(responder, guarded(command.now));
  } else if (command.task) {
    // The responder moves into the coroutine and is answered there; dispatch returns true before
    // that reply is sent.
    asio::co_spawn(runtime_, run_task(std::move(command.task), std::move(invocation.responder)),
                   asio::detached);
  } else {
    // A prepared command with neither part set still gets an answer.
    responder.reject(std::string(kGenericPublicError));
  }
  return true;
}

// name must be a command of the table, since the lambda uses the entry found here without checking
// it.
CommandHandler unbuilt_command(std::string_view name) {
  const CommandInfo* info = find_command(name);
  return [info](const Json& args, const std::string&) -> Result<PreparedCommand, std::string> {
    // Each key is read with a reader that accepts any value, so only non-object arguments and
    // missing or null keys fail.
    for (std::string_view key : info->argument_keys) {
      YARNO_TRY(decode_argument<bool>(info->name, args, key,
                                      [](const Json&) -> Result<bool, std::string> { return true; }));
    }
    PreparedCommand command;
    // Keeps the command's synchronous or asynchronous form, and either form answers the generic
    // public error.
    if (info->synchronous) {
      command.now = [] { return Reply(fail(std::string(kGenericPublicError))); };
    } else {
      command.task = []() -> asio::awaitable<Reply> { co_return fail(std::string(kGenericPublicError)); };
    }
    return command;
  };
}

}  // namespace yarno::app
