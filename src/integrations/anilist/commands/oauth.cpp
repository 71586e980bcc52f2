/*
 * Implements the OAuth sign-in steps around a hosted start page. It builds a random state and the
 * start URL, reads the token from the callback URL's fragment, decides what each navigation in the
 * sign-in view may do, and hands the final result from the callback side to the waiting coroutine.
 * The callback parser checks the state first, then a refusal, then the token's format.
 * OAuthResultSlot is a one-shot mailbox shared by both sides: `send` stores the first result and
 * wakes a waiter, and `wait` resumes at once when the result arrived first.
 */
#include "integrations/anilist/commands/oauth.hpp"

#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/uuid.hpp"
#include "http/url.hpp"
#include "integrations/anilist/client.hpp"

namespace yarno::integrations::anilist::commands {

namespace {

// -1 marks a character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded: "+" is a space, "%XX" a byte; a broken escape fails.
std::optional<std::string> form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Two characters must follow "%": for a text ending in "%4", i + 2 equals the size and the
      // escape fails.
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // Example: "%2B" gives 2 * 16 + 11 = 43, a literal plus sign, whereas a bare "+" became a
      // space above.
      out.push_back(static_cast<char>(high * 16 + low));
      // Skips the two digits just consumed.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Two URLs count as the same origin when scheme, host and port all match; path and query play no
// part.
struct Origin {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const Origin&, const Origin&) = default;
};

Origin origin_of(const http::UrlParts& url) { return {url.scheme, url.host, url.port}; }

}  // namespace

std::string new_oauth_state() {
  // Removing the dashes leaves only the UUID's hex digits, the form `oauth_start_url` relies on.
  std::string text = Uuid::v4().to_string();
  std::string simple;
  for (char c : text)
    if (c != '-') simple.push_back(c);
  return simple;
}

Result<std::string> oauth_url(std::string_view origin, std::string_view path) {
  // Only a bare http or https origin is accepted, with path exactly "/" and no query, fragment or
  // user info; anything else is reported as AniList unavailable.
  auto parsed = http::parse_url(origin);
  if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http") || parsed->path != "/" || parsed->query ||
      parsed->fragment || !parsed->user.empty() || parsed->password)
    return AppError::AniListUnavailable;
  std::string_view base = origin;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

Result<std::string> oauth_start_url(std::string_view origin, std::string_view state) {
  YARNO_TRY_ASSIGN(std::string url, oauth_url(origin, kOAuthStartPath));
  // The state is hex digits only and needs no escaping.
  return url + "?state=" + std::string(state);
}

Result<std::string> oauth_token_from_callback(std::string_view url, std::string_view expected_state) {
  auto parsed = http::parse_url(url);
  // The answer is carried in the fragment, so a URL without one cannot hold it.
  if (!parsed || !parsed->fragment) return AppError::AniListAuthorizationFailed;
  std::optional<std::string> token, state;
  bool refused = false;
  std::string_view rest = *parsed->fragment;
  // Splits the fragment on "&". Empty pairs, such as the middle one in "a=1&&b=2", are skipped.
  while (true) {
    std::size_t end = rest.find('&');
    std::string_view pair = rest.substr(0, end);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      auto key = form_decode(pair.substr(0, eq));
      // A pair without "=" has an empty value.
      auto value = form_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
      if (!key || !value) return AppError::AniListAuthorizationFailed;
      if (*key == "access_token") {
        // A repeated access_token or state fails, rather than picking one of the values.
        if (token) return AppError::AniListAuthorizationFailed;
        token = std::move(*value);
      } else if (*key == "state") {
        if (state) return AppError::AniListAuthorizationFailed;
        state = std::move(*value);
      } else if (*key == "error" && *value == "access_denied") {
        refused = true;
      }
    }
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  // The state comes first: a refusal that is not ours is an authorization failure.
  if (!state || *state != expected_state) return AppError::AniListAuthorizationFailed;
  if (refused) return AppError::AniListConnectionCancelled;
  // A matching state with neither a refusal nor a token fails.
  if (!token) return AppError::AniListAuthorizationFailed;
  YARNO_TRY(validate_access_token(*token));
  return std::move(*token);
}

// The checks run in order: the callback origin and path first, then the start page, then any https
// page on the AniList site host. Anything else, including a URL that does not parse, stays
// frame_only.
OAuthNavigation decide_oauth_navigation(const OAuthNavigationRules& rules, std::string_view url) {
  auto target = http::parse_url(url);
  if (!target) return OAuthNavigation::frame_only;
  auto callback = http::parse_url(rules.callback_url);
  if (callback && origin_of(*target) == origin_of(*callback) && target->path == kOAuthCallbackPath)
    return OAuthNavigation::callback;
  auto start = http::parse_url(rules.start_url);
  if (start && origin_of(*target) == origin_of(*start) && target->path == kOAuthStartPath)
    return OAuthNavigation::allow;
  // An empty site host never matches, so an unset rule allows nothing here.
  if (target->scheme == "https" && !rules.anilist_site_host.empty() && target->host == rules.anilist_site_host)
    return OAuthNavigation::allow;
  return OAuthNavigation::frame_only;
}

bool OAuthResultSlot::send(Result<std::string> result) {
  // The waker is taken out under the lock but called after the lock is released, so it never runs
  // while the slot's mutex is held.
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    // Only the first result counts; a later one is dropped and answers false.
    if (delivered_) return false;
    delivered_ = true;
    result_ = std::move(result);
    wake = std::move(wake_);
  }
  if (wake) wake();
  return true;
}

asio::awaitable<Result<std::string>> OAuthResultSlot::wait() {
  auto executor = co_await asio::this_coro::executor;
  // Suspends until `send` runs, or not at all when the result is already there.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, executor](auto handler) {
        using Handler = decltype(handler);
        // The handler sits in shared storage, so the resume callback stays copyable even when the
        // handler itself is only movable.
        auto shared = std::make_shared<std::optional<Handler>>(std::move(handler));
        auto resume = [shared, executor] {
          // Resumes by a post on the handler's associated executor, falling back to the
          // coroutine's own, so the coroutine never continues inside `send`'s call.
          auto target = asio::get_associated_executor(**shared, executor);
          asio::post(target, [shared] {
            Handler h = std::move(**shared);
            shared->reset();
            std::move(h)();
          });
        };
        // Testing `delivered_` and storing the waker under one lock closes the gap in which a send
        // could find no waker.
        std::unique_lock lock(mutex_);
        if (delivered_) {
          lock.unlock();
          resume();
          return;
        }
        wake_ = std::move(resume);
      },
      asio::use_awaitable);
  // Reached only after delivery, so `result_` is set; the lock orders this read after `send`'s
  // write.
  std::lock_guard lock(mutex_);
  co_return std::move(*result_);
}

// A missing slot is ignored, and so is whether the slot accepted the result.
void send_oauth_result(const std::shared_ptr<OAuthResultSlot>& slot, Result<std::string> result) {
  if (slot) slot->send(std::move(result));
}

}  // namespace yarno::integrations::anilist::commands
