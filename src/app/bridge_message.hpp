#pragma once
// The page side of the command bridge, as text: what a page's message may be, what the page
// receives back, and the script that delivers an event. No display needed.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/bridge.hpp"
#include "app/config.hpp"

namespace yarno::app {

// Messages larger than this are refused before they are parsed.
inline constexpr std::size_t kMaxBridgeMessageBytes = 32u * 1024u * 1024u;

struct BridgeMessage {
  std::string command;
  Json args = Json::object();
};

// Reads one message posted by a page. `page_uri` is the address of the web view that
// delivered it: only pages of the app's own scheme and host may send commands. The message
// names the command and its arguments; which window sent it is never read from it.
Result<BridgeMessage, std::string> parse_bridge_message(std::string_view body, std::string_view page_uri,
                                                        const AppConfig& config);

// Reads a page's message and dispatches it as a call from `view_label`, the label of the
// window whose web view delivered it. Every outcome answers through the responder: a
// refused message, an unknown command, or the command's own answer.
void deliver_message(Dispatcher& dispatcher, std::string_view body, std::string_view page_uri,
                     const std::string& view_label, const AppConfig& config, std::shared_ptr<Responder> responder);

// True for an address of the app's own scheme and host.
bool is_app_uri(std::string_view uri, const AppConfig& config);

// What the page's promise receives: {"ok": value} or {"err": text}.
std::string reply_text(const Reply& reply);

// The script that hands one event to the page's listeners.
std::string event_script(std::string_view event, const Json& payload);

}  // namespace yarno::app
