/*
 * Answers an update check for a path "name/name/version". Both names must be 1 to 32 lowercase
 * letters, digits or underscores, and the version three dot-separated numbers. It reads
 * folder/<first>-<second>.json and returns its bytes with 200 only when that manifest's "version"
 * is newer. A missing folder, a missing file or no newer version give a default ManifestAnswer,
 * and an oversized or invalid manifest gives 500.
 */
#include "account_service/update_manifest.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>

#include "core/json.hpp"

namespace yarno::account_service {

namespace {

constexpr std::size_t kMaxManifestBytes = 256 * 1024;

bool is_name(std::string_view text) {
  return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// "1.2.3" with an optional "-pre" or "+build" tail, which orders only by its three numbers.
std::optional<std::array<std::uint64_t, 3>> version_numbers(std::string_view text) {
  if (text.size() > 64) return std::nullopt;
  std::array<std::uint64_t, 3> out{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, out[i]);
    // Each number needs at least one digit; from_chars also fails on a value beyond uint64.
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  // After the third number, only the end of the text or a '-' or '+' tail is allowed, so "1.2.3x"
  // is rejected.
  if (p != end && *p != '-' && *p != '+') return std::nullopt;
  return out;
}

}  // namespace

std::optional<ManifestAnswer> update_manifest(const std::optional<std::filesystem::path>& folder,
                                              std::string_view rest) {
  std::array<std::string_view, 3> parts;
  for (int i = 0; i < 3; ++i) {
    std::size_t slash = rest.find('/');
    // The first two parts must end in a slash and the third must not. "app/linux/1.2.3" splits
    // into three, while "app/linux" and "app/linux/1.2.3/x" both fail.
    if ((i < 2) == (slash == std::string_view::npos)) return std::nullopt;
    parts[i] = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  auto current = version_numbers(parts[2]);
  if (!is_name(parts[0]) || !is_name(parts[1]) || !current) return std::nullopt;
  if (!folder) return ManifestAnswer{};

  std::ifstream in(*folder / (std::string(parts[0]) + "-" + std::string(parts[1]) + ".json"), std::ios::binary);
  if (!in) return ManifestAnswer{};
  // Reads at most one byte past the cap, so a larger file is detected without reading all of it.
  std::string bytes(kMaxManifestBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxManifestBytes) return ManifestAnswer{500, {}};
  auto json = json::parse_strict(bytes);
  if (!json.ok() || !json->is_object() || !json->contains("version") || !(*json)["version"].is_string()) {
    return ManifestAnswer{500, {}};
  }
  auto offered = version_numbers((*json)["version"].get<std::string>());
  if (!offered) return ManifestAnswer{500, {}};
  // Array comparison is lexicographic: offered {1,10,0} beats current {1,9,5}. Equal numbers give
  // no update, whatever their tails.
  if (*offered <= *current) return ManifestAnswer{};
  return ManifestAnswer{200, std::move(bytes)};
}

}  // namespace yarno::account_service
