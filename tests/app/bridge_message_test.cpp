/*
 * Tests the bridge that turns a page's JSON message into a command and a command's result into
 * text for the page. parse_bridge_message checks the sending page's origin first and then the
 * body's size, shape and nesting, answering either the command name with its arguments or an error
 * text. deliver_message passes a message, the page and the sending view's label to a Dispatcher,
 * which answers through a Responder by either resolving or rejecting. reply_text,
 * null_rejection_text and event_script produce the exact JSON and script text the page reads.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "app/bridge_message.hpp"
#include "app/window_roles.hpp"
#include "core/json_bytes.hpp"

namespace yarno::app {
namespace {

// The app's own page. It is the origin under which every message that must pass is sent.
constexpr const char* kPage = "yarno://app/index.html";

TEST(BridgeMessageTest, ReadsTheCommandAndItsArguments) {
  auto message = parse_bridge_message(R"({"cmd":"save_reading_font","args":{"font":"gothic"}})", kPage, kAppConfig);
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_EQ(message->command, "save_reading_font");
  EXPECT_EQ(message->args, (Json{{"font", "gothic"}}));
  // A body without "args" still parses and gets an empty object. A query string on the app page
  // does not change the origin check.
  auto bare = parse_bridge_message(R"({"cmd":"get_reading_font"})", "yarno://app/?window=study-companion", kAppConfig);
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->args, Json::object());
}

TEST(BridgeMessageTest, PagesOfOtherOriginsCannotSendCommands) {
  const char* body = R"({"cmd":"get_appearance_preference","args":{}})";
  // Each page differs from the app origin in scheme, host, case or kind: the host "apps" has one
  // extra letter, the scheme is upper case, or the page is empty, about:, data: or file:. Every
  // one must fail even though the command and its arguments are valid.
  for (const char* page : {"https://evil.example/", "about:srcdoc", "about:blank", "data:text/html,x", "",
                           "yarno://apps/index.html", "yarno://other/", "file:///tmp/x.html", "YARNO://app/"}) {
    EXPECT_FALSE(parse_bridge_message(body, page, kAppConfig).ok()) << page;
  }
}

// Keeps the last resolve or reject it was given. An empty optional means no answer of that kind
// arrived.
struct LastAnswer final : Responder {
  std::optional<std::string> rejected;
  std::optional<Json> resolved;
  void resolve(Json value) override { resolved = std::move(value); }
  void reject(std::string text) override { rejected = std::move(text); }
};

// Delivers a message as the view labelled `view_label` and gives what it answered.
std::shared_ptr<LastAnswer> deliver(Dispatcher& dispatcher, const char* body, const char* page,
                                    const std::string& view_label) {
  // Held by a shared pointer so the test can read the answer after deliver_message returns.
  auto answer = std::make_shared<LastAnswer>();
  deliver_message(dispatcher, body, page, view_label, kAppConfig, answer);
  return answer;
}

TEST(BridgeMessageTest, ALabelInTheBodyDoesNotPassAsThatWindow) {
  asio::io_context io;
  Dispatcher dispatcher(io.get_executor());
  const std::string companion = "study-companion-0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e";
  // The body names the companion window in both "label" and "window", but the view label argument
  // is "main". The dispatcher has no handlers, yet the answer is kCommandUnavailable rather than
  // an unknown-command error. The window rule therefore comes from the view label and is checked
  // before any handler lookup.
  auto answer = deliver(dispatcher,
                        R"({"cmd":"translate_current_line_locally","label":"study-companion-0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e","window":"study-companion-0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e","args":{"cueToken":"t"}})",
                        kPage, "main");
  EXPECT_EQ(answer->rejected.value_or(""), kCommandUnavailable);
  // The reverse case: a companion view claiming "main" in the body is still held to the
  // companion's rules.
  answer = deliver(dispatcher, R"({"cmd":"get_dashboard","label":"main","args":{}})", kPage, companion);
  EXPECT_EQ(answer->rejected.value_or(""), kCommandUnavailable);
}

TEST(BridgeMessageTest, ForeignPagesAndUnknownCommandsRunNothing) {
  asio::io_context io;
  Dispatcher dispatcher(io.get_executor());
  int runs = 0;
  // The factory counts its runs, so the check at the end proves that neither refused message
  // reached it.
  dispatcher.add("get_reading_font", [&runs](const Json&, const std::string&) -> Result<PreparedCommand, std::string> {
    ++runs;
    PreparedCommand command;
    command.now = [] { return Reply(Json("rounded")); };
    return command;
  });
  auto answer = deliver(dispatcher, R"({"cmd":"get_reading_font"})", "https://evil.example/", "main");
  EXPECT_TRUE(answer->rejected.has_value());
  // The name has one letter too many and matches no registered command. The error names the
  // unknown command as it was sent.
  answer = deliver(dispatcher, R"({"cmd":"get_reading_fonts"})", kPage, "main");
  EXPECT_EQ(answer->rejected.value_or(""), unknown_command_error("get_reading_fonts"));
  EXPECT_EQ(runs, 0);
}

TEST(BridgeMessageTest, MalformedMessagesAreRefused) {
  // The bodies are, in order: empty, null, an array, a bare string, no cmd, a cmd that is not a
  // string, args that are not an object, a repeated cmd key, and text after the closing brace.
  for (const char* body : {"", "null", "[]", "\"get_dashboard\"", R"({"args":{}})", R"({"cmd":7})",
                           R"({"cmd":"get_dashboard","args":[1]})", R"({"cmd":"a","cmd":"b"})",
                           R"({"cmd":"get_dashboard"} trailing)"}) {
    EXPECT_FALSE(parse_bridge_message(body, kPage, kAppConfig).ok()) << body;
  }
  // The content string alone is kMaxBridgeMessageBytes long, so the JSON around it pushes the body
  // over the limit.
  std::string huge = R"({"cmd":"import_anki_tsv","args":{"content":")" + std::string(kMaxBridgeMessageBytes, 'a') + "\"}}";
  EXPECT_FALSE(parse_bridge_message(huge, kPage, kAppConfig).ok());
}

// A page that nests a few megabytes of brackets gets the depth error, read no further than
// the first bracket past the bound (its cost is in the bridge benchmark).
TEST(BridgeMessageTest, DeeplyNestedMessagesAreRefusedAtTheFirstBracketTooMany) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // Two fewer than the bound, because the message object and the args object each take one level.
  const std::string within(json::kMaxDepth - 2, '[');
  const Case cases[] = {
      {"megabytes of brackets", R"({"cmd":"get_reading_font","args":{"x":)" + std::string(3u << 20, '['),
       "malformed message: JSON nesting is too deep"},
      {"objects inside objects", R"({"cmd":"get_reading_font","args":)" + [] {
         std::string nested;
         for (int i = 0; i < 1000; ++i) nested += R"({"a":)";
         return nested;
       }(),
       "malformed message: JSON nesting is too deep"},
      {"a repeated key before malformed text", R"({"cmd":"a","cmd":"b", !!!)", "malformed message: duplicate field `cmd`"},
  };
  for (const Case& c : cases) {
    auto message = parse_bridge_message(c.body, kPage, kAppConfig);
    ASSERT_FALSE(message.ok()) << c.name;
    EXPECT_EQ(message.error(), c.expected) << c.name;
  }
  // The bound itself is allowed: the message object, the arguments and 126 arrays.
  auto deepest = parse_bridge_message(R"({"cmd":"get_reading_font","args":{"x":)" + within +
                                          std::string(within.size(), ']') + "}}",
                                      kPage, kAppConfig);
  EXPECT_TRUE(deepest.ok()) << deepest.error();
}

TEST(BridgeMessageTest, TheSizeLimitFitsTheLargestAnkiExport) {
  // An export at the reader's own limit made of tabs, each escaped to two bytes, still arrives.
  std::string body = R"({"cmd":"import_anki_tsv","args":{"content":")";
  // Each \t escape is two bytes in the body but one byte once decoded. The body is therefore about
  // twice kMaxTsvBytes, and the final check shows the decoded content is exactly kMaxTsvBytes.
  for (std::size_t i = 0; i < integrations::anki::kMaxTsvBytes; ++i) body += "\\t";
  body += "\"}}";
  EXPECT_LE(body.size(), kMaxBridgeMessageBytes);
  auto message = parse_bridge_message(body, kPage, kAppConfig);
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_EQ(message->args["content"].get_ref<const std::string&>().size(), integrations::anki::kMaxTsvBytes);
}

TEST(BridgeMessageTest, RepliesAndEventsAreJsonTheHandlerCanRead) {
  // A success is wrapped as {"ok":value} and a failure as {"err":text}. A rejection with no text
  // gives err null.
  EXPECT_EQ(reply_text(Reply(Json("dark"))), R"({"ok":"dark"})");
  EXPECT_EQ(reply_text(Reply(fail(std::string("COMMAND_UNAVAILABLE:x")))), R"({"err":"COMMAND_UNAVAILABLE:x"})");
  EXPECT_EQ(null_rejection_text(), R"({"err":null})");
  // Card media: the bytes go out as the numbers the page turns into a Blob.
  Json media = Json::object();
  media["contentType"] = "audio/wav";
  // The length argument 6 keeps the embedded zero byte. The last byte, \xff, comes out as 255, not
  // as a negative number.
  media["bytes"] = json::byte_array(std::string("RIFF\0\xff", 6));
  EXPECT_EQ(reply_text(Reply(media)), R"({"ok":{"contentType":"audio/wav","bytes":[82,73,70,70,0,255]}})");
  // The event name and payload go into the detail of a "yarno:event" CustomEvent dispatched on
  // window.
  EXPECT_EQ(event_script("auto-pause-changed", true),
            R"(window.dispatchEvent(new CustomEvent("yarno:event",{detail:{"event":"auto-pause-changed","payload":true}}));)");
  std::string script = event_script("study-time-synced", Json("</script>\"\n"));
  // The payload is written as JSON inside the script: the quote and the newline appear escaped.
  EXPECT_NE(script.find(R"("payload":"</script>\"\n")"), std::string::npos);
}

}  // namespace
}  // namespace yarno::app
