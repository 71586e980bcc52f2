/*
 * Turns WaniKani mnemonic and hint text into runs of one kind each, and converts those runs to
 * plain text or the stored JSON list and back. mnemonic_segments_value checks the whole text first
 * (length, UTF-8, control characters). It then passes the decoded characters to scan_markup, which
 * splits them by tag, and its result to normalise_white_space, which folds blanks. Both steps
 * build their output through push_segment, which merges a piece into the previous segment when the
 * kinds match, so neighbouring segments always differ in kind.
 */
#include "integrations/wanikani/provider/markup.hpp"

#include <fmt/format.h>

#include <array>

#include "core/text.hpp"
#include "integrations/wanikani/provider/values.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {

constexpr std::array<std::string_view, 6> kTagNames = {"ja", "kanji", "radical", "meaning", "reading", "vocabulary"};

bool is_tag_name(std::string_view name) {
  for (auto known : kTagNames)
    if (name == known) return true;
  return false;
}

// Line feeds and carriage returns are let through so multi-line mnemonics pass; any other control
// character refuses the whole text.
bool is_refused_control(char32_t c) { return text::is_control(c) && c != U'\n' && c != U'\r'; }

// The markup scan: raw segments of the kind of the innermost open tag.
Segments scan_markup(std::u32string_view input) {
  Segments raw;
  std::vector<std::string> open;
  std::string pending;
  // Text outside any known tag has kind "text"; inside nested tags the innermost one wins, so in
  // "<kanji><ja>x" the x is of kind "ja".
  auto current = [&]() -> std::string_view { return open.empty() ? std::string_view("text") : open.back(); };
  auto flush = [&] {
    if (!pending.empty()) push_segment(raw, current(), pending);
    pending.clear();
  };

  std::size_t i = 0;
  while (i < input.size()) {
    char32_t c = input[i++];
    if (c != U'<') {
      text::append_utf8(pending, c);
      continue;
    }
    std::string name;
    bool closed = false;
    while (i < input.size()) {
      char32_t n = input[i++];
      if (n == U'>') {
        closed = true;
        break;
      }
      text::append_utf8(name, n);
      // A name over 32 bytes ends the search, so a stray "<" reads at most 33 characters ahead.
      // Those characters are then kept as text, and the scan resumes after them.
      if (name.size() > kMaxTagNameBytes) break;
    }
    if (!closed) {
      // Not a tag: the "<" and what was collected are ordinary text; the scan goes on after.
      pending += '<';
      pending += name;
      continue;
    }
    // Text collected so far is flushed before the tag takes effect, so it keeps the kind that was
    // current before the tag opened or closed.
    flush();
    if (name.empty()) {
      push_segment(raw, current(), "<>");
    } else if (name.front() == '/') {
      std::string_view rest = std::string_view(name).substr(1);
      // Only a closing tag that matches the innermost open tag pops it. A stray or mismatched one
      // stays as literal text: "<kanji>a</ja>" keeps "</ja>" inside the kanji segment.
      if (!open.empty() && open.back() == rest) {
        open.pop_back();
      } else {
        push_segment(raw, current(), "</" + std::string(rest) + ">");
      }
    } else if (is_tag_name(name)) {
      open.push_back(name);
    } else {
      // Unknown names such as "b", or a known name with anything after it, stay literal text of
      // the current kind.
      push_segment(raw, current(), "<" + name + ">");
    }
  }
  // Tags still open at the end need no closing, because their text already carries their kind.
  flush();
  return raw;
}

// Folds every run of white space into one blank and drops it at both ends.
Segments normalise_white_space(const Segments& raw) {
  Segments out;
  std::string_view pending_kind;
  bool pending = false;
  std::string one;
  for (const auto& segment : raw) {
    auto chars = text::decode_utf8(segment.text);
    if (!chars) continue;  // built from decoded text above; cannot happen
    for (char32_t c : *chars) {
      // A run of white space is remembered rather than copied. It becomes one blank only when a
      // later visible character arrives and something has already been written, so leading and
      // trailing runs vanish: " a \n b " gives "a b". The blank takes the kind of the segment
      // holding the run's last white character.
      if (text::is_white_space(c)) {
        pending = true;
        pending_kind = segment.kind;
        continue;
      }
      if (pending && !out.empty()) push_segment(out, pending_kind, " ");
      pending = false;
      one.clear();
      text::append_utf8(one, c);
      // Characters are pushed one at a time, and push_segment's merging rebuilds whole runs.
      push_segment(out, segment.kind, one);
    }
  }
  return out;
}

}  // namespace

void push_segment(Segments& segments, std::string_view kind, std::string_view text) {
  if (!segments.empty() && segments.back().kind == kind) {
    segments.back().text += text;
    return;
  }
  segments.push_back({std::string(kind), std::string(text)});
}

Result<Segments> mnemonic_segments_value(std::string_view context, std::string_view field, const Json* value,
                                         const DiagnosticSink& sink) {
  auto refuse = [&](const std::string& reason) -> Result<Segments> {
    log_provider_rejection(sink, "subject",
                           std::string(context) + " field=" + std::string(field) + " reason=" + reason);
    return AppError::ProviderUnavailable;
  };
  if (!value || value->is_null()) return Segments{};
  if (!value->is_string()) return refuse("expected string or null got " + std::string(kind_name(value)));
  const auto& raw_text = value->get_ref<const std::string&>();
  if (raw_text.empty()) return Segments{};

  // The whole text is checked before anything is built from it.
  std::size_t count = text::scalar_count(raw_text);
  if (count > kMaxMnemonicChars) return refuse(fmt::format("too long chars={} limit={}", count, kMaxMnemonicChars));
  auto chars = text::decode_utf8(raw_text);
  if (!chars) return refuse("invalid UTF-8");
  // The reported index counts characters, not bytes.
  for (std::size_t index = 0; index < chars->size(); ++index) {
    char32_t c = (*chars)[index];
    if (is_refused_control(c))
      return refuse(fmt::format("disallowed control character U+{:04X} at char_index={}",
                                static_cast<std::uint32_t>(c), index));
  }
  return normalise_white_space(scan_markup(*chars));
}

Result<std::string> segments_to_plain(const Segments& segments) {
  std::string out;
  for (const auto& segment : segments) out += segment.text;
  // Segments read back by read_segments were never length-checked, so the limit is applied again
  // to the joined text.
  if (text::scalar_count(out) > kMaxMnemonicChars) return AppError::ProviderUnavailable;
  return out;
}

Json segments_json(const Segments& segments) {
  Json out = Json::array();
  for (const auto& segment : segments) {
    Json item = Json::object();
    item["kind"] = segment.kind;
    item["text"] = segment.text;
    out.push_back(std::move(item));
  }
  return out;
}

Result<Segments> read_segments(std::string_view stored) {
  auto value = json::parse_strict(stored);
  if (!value.ok() || !value->is_array()) return AppError::ProviderUnavailable;
  Segments out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    const Json* kind = member(item, "kind");
    const Json* text = member(item, "text");
    // One bad element refuses the whole list. Kind values are not checked against the known tag
    // names.
    if (!kind || !text || !kind->is_string() || !text->is_string()) return AppError::ProviderUnavailable;
    out.push_back({kind->get<std::string>(), text->get<std::string>()});
  }
  return out;
}

}  // namespace yarno::integrations::wanikani::provider
