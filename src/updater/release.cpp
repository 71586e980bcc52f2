/*
 * Parses semantic versions and orders them, reads the release description strictly, and holds the
 * pure checks a caller applies before showing or downloading a release. read_manifest parses the
 * JSON, validates the version with parse_version, takes url and signature from the top level or
 * the platform entry, and uses compare_versions against the running version to choose
 * NoNewerRelease or a Release. bounded, artifact_url_is_trusted and expected_trusted_comment stand
 * apart for callers to apply.
 */
#include "updater/release.hpp"

#include <charconv>

#include "core/json.hpp"
#include "core/text.hpp"
#include "http/url.hpp"

namespace yarno::updater {

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A numeric identifier: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars rejects values past 2^64 - 1 with an out-of-range error, so "18446744073709551616"
  // gives nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers of ASCII letters, digits and '-', none empty. With numeric_rule an
// all-digit identifier may not start with zero: "rc.01" is refused, while "rc.1" and "0a" pass.
// Build data is checked without the rule, so "001" passes there.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Result<std::string, std::string> string_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fail(std::string("missing text `") + key + "`");
  return it->get<std::string>();
}

Result<std::optional<std::string>, std::string> optional_string(const Json& object, const char* key) {
  auto it = object.find(key);
  // A null value counts as absent; any other non-string fails.
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(std::string("`") + key + "` is not text");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  // Texts over 256 characters are refused before any scanning.
  if (text.size() > 256) return std::nullopt;
  std::string_view core = text;
  // Build data is split off first because it may contain '-', which would otherwise be taken for
  // the pre-release start. "1.2.3-rc.1+b-5" gives 1, 2, 3 and pre-release "rc.1".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(core.substr(plus + 1), false)) return std::nullopt;
    core = core.substr(0, plus);
  }
  Version version;
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.prerelease = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.prerelease, true)) return std::nullopt;
    core = core.substr(0, dash);
  }
  std::size_t first = core.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = core.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = number(core.substr(0, first));
  auto minor = number(core.substr(first + 1, second - first - 1));
  auto patch = number(core.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.prerelease == b.prerelease) return 0;
  // A release orders after every pre-release of the same version.
  if (a.prerelease.empty()) return 1;
  if (b.prerelease.empty()) return -1;
  // Identifiers compare pairwise: numbers by length then text (no leading zeros, so "9" < "10"),
  // numbers before alphanumerics ("1" < "a"), alphanumerics in ASCII order.
  std::string_view x = a.prerelease, y = b.prerelease;
  while (true) {
    if (x.empty() || y.empty()) return x.empty() == y.empty() ? 0 : (x.empty() ? -1 : 1);
    std::size_t dx = x.find('.'), dy = y.find('.');
    std::string_view px = x.substr(0, dx), py = y.substr(0, dy);
    x = dx == std::string_view::npos ? std::string_view{} : x.substr(dx + 1);
    y = dy == std::string_view::npos ? std::string_view{} : y.substr(dy + 1);
    bool nx = all_digits(px), ny = all_digits(py);
    if (nx && ny) {
      if (px.size() != py.size()) return px.size() < py.size() ? -1 : 1;
      if (int c = px.compare(py); c != 0) return c < 0 ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;  // numeric identifiers order first
    } else if (int c = px.compare(py); c != 0) {
      return c < 0 ? -1 : 1;
    }
    // When one list ends first it orders first: "alpha" < "alpha.1".
    if (dx == std::string_view::npos && dy == std::string_view::npos) return 0;
    if (dx == std::string_view::npos) return -1;
    if (dy == std::string_view::npos) return 1;
  }
}

Result<CheckAnswer, std::string> read_manifest(std::string_view body, std::string_view platform,
                                               const Version& running) {
  // The size is checked before parsing, so oversized bodies are never parsed.
  if (body.size() > kMaxManifestBytes) return fail(std::string("release description too long"));
  YARNO_TRY_ASSIGN(Json root, json::parse_strict(body));
  if (!root.is_object()) return fail(std::string("release description is not an object"));
  Release release;
  YARNO_TRY_ASSIGN(release.version, string_field(root, "version"));
  auto version = parse_version(release.version);
  if (!version) return fail(std::string("release version is not a semantic version"));
  YARNO_TRY_ASSIGN(release.notes, optional_string(root, "notes"));
  YARNO_TRY_ASSIGN(release.pub_date, optional_string(root, "pub_date"));
  // The download may be described at the top level or for this platform only.
  const Json* source = &root;
  // Any top-level "url" key, whatever its type, selects the top level and platforms is not
  // consulted; a non-string url then fails in string_field.
  if (!root.contains("url")) {
    auto platforms = root.find("platforms");
    if (platforms == root.end() || !platforms->is_object()) return fail(std::string("no download for this platform"));
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object()) return fail(std::string("no download for this platform"));
    source = &*entry;
  }
  YARNO_TRY_ASSIGN(release.url, string_field(*source, "url"));
  YARNO_TRY_ASSIGN(release.signature, string_field(*source, "signature"));
  if (release.url.size() > 4096 || release.signature.size() > kMaxSignatureText)
    return fail(std::string("download description too long"));
  // Compared only after every field is validated, so a malformed description fails even when it is
  // not newer; an equal version is no newer release.
  if (compare_versions(*version, running) <= 0) return CheckAnswer(NoNewerRelease{});
  return CheckAnswer(std::move(release));
}

std::optional<std::string> bounded(const std::optional<std::string>& text, std::size_t max_scalars) {
  // Invalid UTF-8 gives nothing rather than a cut text; truncation happens before the blank test.
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  std::string prefix = text::truncate_scalars(*text, max_scalars);
  if (text::trim(prefix).empty()) return std::nullopt;
  return prefix;
}

bool artifact_url_is_trusted(std::string_view url, std::string_view trusted_host) {
  auto parts = http::parse_url(url);
  if (!parts) return false;
  if (parts->scheme != "https") return false;
  if (!parts->user.empty() || parts->password) return false;
  if (parts->port_written && parts->port != 443) return false;
  return !trusted_host.empty() && parts->host == text::ascii_lower(trusted_host);
}

std::string expected_trusted_comment(std::string_view version, std::string_view arch) {
  // ("1.2.0", "x86_64") gives "yarno 1.2.0 linux x86_64".
  return "yarno " + std::string(version) + " linux " + std::string(arch);
}

}  // namespace yarno::updater
