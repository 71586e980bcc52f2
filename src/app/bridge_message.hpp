#pragma once
// The page side of the command bridge, as text: what a page's message may be, what the page
// receives back, and the script that delivers an event. No display needed.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/bridge.hpp"
#include "app/config.hpp"
#include "integrations/anki/tsv.hpp"

namespace yarno::app {

// Messages larger than this are refused before they are parsed. The largest argument a page
// sends is the text of an Anki export (`import_anki_tsv`), whose reader takes at most
// kMaxTsvBytes; JSON escaping of its tabs, line breaks and quotes at most doubles it.
inline constexpr std::size_t kMaxBridgeMessageBytes = 2 * integrations::anki::kMaxTsvBytes + 64u * 1024u;
// Messages larger than this are parsed off the main thread, so a large import never stalls
// the windows.
inline constexpr std::size_t kMainThreadMessageBytes = 64u * 1024u;

struct BridgeMessage {
  std::string command;
  Json args = Json::object();
};

// Reads one message posted by a page. `page_uri` is the address of the web view that
// delivered it: only pages of the app's own scheme and host may send commands. The message
// names the command and its arguments; which window sent it is never read from it.
Result<BridgeMessage, std::string> parse_bridge_message(std::string_view body, std::string_view page_uri,
                                                        const AppConfig& config);

// Dispatches a read message as a call from `view_label`, the label of the window whose web
// view delivered it, on the thread that delivers commands. Every outcome answers through the
// responder: a refused message, an unknown command, or the command's own answer.
void dispatch_message(Dispatcher& dispatcher, Result<BridgeMessage, std::string> message,
                      const std::string& view_label, std::shared_ptr<Responder> responder);

// parse_bridge_message, then dispatch_message, on the calling thread.
void deliver_message(Dispatcher& dispatcher, std::string_view body, std::string_view page_uri,
                     const std::string& view_label, const AppConfig& config, std::shared_ptr<Responder> responder);

// True for an address of the app's own scheme and host.
bool is_app_uri(std::string_view uri, const AppConfig& config);

// What the page's promise receives: {"ok": value} or {"err": text}.
std::string reply_text(const Reply& reply);
// A rejection whose value is null: {"err": null}.
std::string null_rejection_text();

// The script that hands one event to the page's listeners.
std::string event_script(std::string_view event, const Json& payload);

}  // namespace yarno::app
