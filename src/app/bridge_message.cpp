/*
 * Turns a page's posted text into a checked command message, hands it to the dispatcher, and
 * writes the texts a page receives back. parse_bridge_message checks the sending page's origin,
 * then the size, and only then parses, so foreign or oversized bodies are never parsed.
 * deliver_message chains parsing and dispatch so that a refusal also reaches the responder.
 * reply_text and event_script build the JSON the page sees.
 */
#include "app/bridge_message.hpp"

#include "core/json_bytes.hpp"

namespace yarno::app {

bool is_app_uri(std::string_view uri, const AppConfig& config) {
  std::string origin = std::string(config.scheme) + "://" + std::string(config.scheme_host);
  if (!uri.starts_with(origin)) return false;
  std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Result<BridgeMessage, std::string> parse_bridge_message(std::string_view body, std::string_view page_uri,
                                                        const AppConfig& config) {
  if (!is_app_uri(page_uri, config)) return fail(std::string("message from a foreign page"));
  if (body.size() > kMaxBridgeMessageBytes) return fail(std::string("message too large"));
  auto parsed = json::parse_strict(body);
  if (!parsed.ok()) return fail("malformed message: " + parsed.error());
  const Json& message = *parsed;
  if (!message.is_object()) return fail(std::string("malformed message: not an object"));
  auto cmd = message.find("cmd");
  // The name is capped at 128 bytes; an unknown but short name is left for the dispatcher to
  // refuse.
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().size() > 128) {
    return fail(std::string("malformed message: no command name"));
  }
  BridgeMessage out;
  out.command = cmd->get<std::string>();
  // Absent or null args keep the default empty object, and any other non-object is refused here.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail(std::string("malformed message: arguments must be an object"));
    out.args = *args;
  }
  return out;
}

void deliver_message(Dispatcher& dispatcher, std::string_view body, std::string_view page_uri,
                     const std::string& view_label, const AppConfig& config, std::shared_ptr<Responder> responder) {
  dispatch_message(dispatcher, parse_bridge_message(body, page_uri, config), view_label, std::move(responder));
}

void dispatch_message(Dispatcher& dispatcher, Result<BridgeMessage, std::string> message,
                      const std::string& view_label, std::shared_ptr<Responder> responder) {
  if (!message.ok()) {
    responder->reject(message.error());
    return;
  }
  // Copied first because the invocation takes the message's name by move, and the unknown-command
  // text still needs it.
  std::string command = message->command;
  Invocation invocation{std::move(message->command), view_label, std::move(message->args), responder};
  if (!dispatcher.dispatch(std::move(invocation))) responder->reject(unknown_command_error(command));
}

std::string reply_text(const Reply& reply) {
  if (reply.ok()) {
    // Written around the value rather than copied into an envelope: a reply such as the card
    // catalogue holds tens of thousands of objects.
    std::string text = "{\"ok\":";
    json::write_into(text, reply.value());
    text += '}';
    return text;
  }
  // An error goes through a JSON envelope, so quotes and control characters in its text are
  // escaped.
  Json envelope = Json::object();
  envelope["err"] = reply.error();
  return json::write(envelope);
}

std::string null_rejection_text() { return R"({"err":null})"; }

std::string event_script(std::string_view event, const Json& payload) {
  Json detail = Json::object();
  detail["event"] = std::string(event);
  detail["payload"] = payload;
  // The detail is written as JSON into the script, so the event name and payload strings arrive as
  // escaped literals.
  return "window.dispatchEvent(new CustomEvent(\"yarno:event\",{detail:" + json::write(detail) + "}));";
}

}  // namespace yarno::app
