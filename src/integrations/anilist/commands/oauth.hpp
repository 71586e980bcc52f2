#pragma once
// The pieces of the AniList sign-in that need no window: the sign-in state, the relay's start
// and callback addresses on the account service, reading the token out of the callback, where
// the sign-in window may go, and the one-shot slot through which the window hands its result to
// the waiting command.
//
// The window only ever shows the account service's start page and https pages of the AniList
// site; the callback is intercepted before it loads, so the token never reaches a server of ours.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/result.hpp"

namespace yarno::integrations::anilist::commands {

inline constexpr std::string_view kOAuthStartPath = "/oauth/anilist/start";
inline constexpr std::string_view kOAuthCallbackPath = "/oauth/anilist/callback";
inline constexpr std::string_view kOAuthWindowLabel = "anilist-oauth";
inline constexpr std::string_view kOAuthWindowTitle = "Connect AniList to Yarno";

// 32 lower-case hex digits of a new random (version 4) UUID.
std::string new_oauth_state();

// The account service origin joined with an absolute path; "AniList unavailable" when the
// origin is not an absolute http(s) URL.
Result<std::string> oauth_url(std::string_view origin, std::string_view path);
// The start page with the query "state=<state>".
Result<std::string> oauth_start_url(std::string_view origin, std::string_view state);

// The access token of a callback address: read from the fragment alone, with exactly one
// "state" equal to `expected_state`, then a refusal ("error=access_denied") is "AniList
// connection cancelled", else exactly one "access_token" passing the token rule. Anything
// else is "AniList authorization failed" (or the token rule's own error).
Result<std::string> oauth_token_from_callback(std::string_view url, std::string_view expected_state);

// What the sign-in window does with a navigation request.
enum class OAuthNavigation {
  callback,  // block it and deliver the token read from it
  allow,     // the start page, or an https page of the AniList site
  // Anything else: allowed as a sub-frame, refused (with an authorization failure) as soon as
  // its response shows it is the window's own page.
  frame_only,
};

struct OAuthNavigationRules {
  std::string start_url;
  std::string callback_url;
  std::string anilist_site_host;
};

// Origin (scheme, host, port) and exact path decide; query and fragment play no part.
OAuthNavigation decide_oauth_navigation(const OAuthNavigationRules& rules, std::string_view url);

// The one-shot result of a sign-in window: the first token or error delivered wins, later
// ones are dropped. Any thread may deliver; one waiter.
class OAuthResultSlot {
 public:
  // False when a result was already delivered.
  bool send(Result<std::string> result);
  // Waits until a result is there (no time limit) and answers it; resumes on the caller's
  // executor.
  asio::awaitable<Result<std::string>> wait();

 private:
  std::mutex mutex_;  // guards everything below
  std::optional<Result<std::string>> result_;
  bool delivered_ = false;
  std::function<void()> wake_;
};

// Delivers through the slot; a result that comes too late is dropped.
void send_oauth_result(const std::shared_ptr<OAuthResultSlot>& slot, Result<std::string> result);

}  // namespace yarno::integrations::anilist::commands
