/*
 * Names, deletes and sweeps the per-session files shared with mpv. SessionControlFiles::in derives
 * the five control paths from one session id, and remove deletes them together with the temporary
 * names beside them. sweep_session_files lists a folder and deletes only regular files whose names
 * is_session_file_name accepts. A name is accepted when it is a kShapes prefix, a UUID and a
 * suffix, or such a name followed by ".", a UUID and the temporary suffix.
 */
#include "integrations/mpv/session_files.hpp"

#include <string>
#include <system_error>

#include "core/text.hpp"
#include "core/uuid.hpp"
#include "integrations/mpv/atomic_file.hpp"

namespace yarno::integrations::mpv {
namespace {

struct NameShape {
  std::string_view prefix;
  std::string_view suffix;
};

// These are the file kinds the sweep recognises, each as a prefix and a suffix around a UUID; a
// file kind with no entry here is never swept.
constexpr NameShape kShapes[] = {
    {"yarno-learning-overlay-", ".ass"},
    {"yarno-auto-pause-", ".lua"},
    {"yarno-auto-pause-", ".state"},
    {"yarno-playback-", ".state"},
    {"yarno-playback-", ".state.tmp"},
    {"yarno-playback-", ".command"},
    {"yarno-playback-", ".command.processing"},
    {"yarno-subtitle-reload-", ".command"},
    {"yarno-subtitle-reload-", ".command.processing"},
};

bool is_uuid(std::string_view text) { return Uuid::parse(text).has_value(); }

bool matches_shape(std::string_view name) {
  for (const auto& shape : kShapes) {
    // A name no longer than the prefix plus the suffix cannot hold a UUID; this test also keeps
    // the length computed below from wrapping around.
    if (name.size() <= shape.prefix.size() + shape.suffix.size()) continue;
    if (!name.starts_with(shape.prefix) || !name.ends_with(shape.suffix)) continue;
    // For "yarno-playback-<uuid>.command", the middle is exactly the UUID text, and Uuid::parse
    // must accept it.
    std::string_view middle =
        name.substr(shape.prefix.size(), name.size() - shape.prefix.size() - shape.suffix.size());
    if (is_uuid(middle)) return true;
  }
  return false;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Session paths are valid UTF-8 (the launch refuses a folder it cannot quote into the script),
// so the derived names are the path text with the suffix appended.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += std::string(suffix);
  return out;
}

}  // namespace

SessionControlFiles SessionControlFiles::in(const std::filesystem::path& folder, std::string_view id) {
  // The id is spliced into the names as given; in() does not check that it is a UUID.
  std::string a(id);
  return SessionControlFiles{
      folder / ("yarno-auto-pause-" + a + ".lua"),
      auto_pause_state_path(folder, id),
      folder / ("yarno-playback-" + a + ".state"),
      folder / ("yarno-playback-" + a + ".command"),
      folder / ("yarno-subtitle-reload-" + a + ".command"),
  };
}

std::filesystem::path SessionControlFiles::auto_pause_state_path(const std::filesystem::path& folder,
                                                                 std::string_view id) {
  return folder / ("yarno-auto-pause-" + std::string(id) + ".state");
}

void SessionControlFiles::remove() const {
  // remove_quietly ignores errors, so a file that is already gone does not stop the remaining
  // deletions.
  for (const auto* path : {&script, &auto_pause_state, &playback_state, &command, &subtitle_reload})
    remove_quietly(*path);
  // The temporary names are derived from the full paths, giving the ".state.tmp" and ".processing"
  // shapes listed in kShapes.
  remove_quietly(with_suffix(playback_state, ".tmp"));
  remove_quietly(with_suffix(command, ".processing"));
  remove_quietly(with_suffix(subtitle_reload, ".processing"));
}

std::filesystem::path overlay_path(const std::filesystem::path& folder, std::string_view id) {
  return folder / ("yarno-learning-overlay-" + std::string(id) + ".ass");
}

bool is_session_file_name(std::string_view name) {
  if (matches_shape(name)) return true;
  // A file the application writes under a temporary name: a session name, ".", a UUID, ".tmp".
  if (!name.ends_with(kTemporarySuffix)) return false;
  // For "yarno-playback-<uuid>.state.<uuid2>" plus the suffix, the last dot splits off <uuid2>,
  // and the remainder must match a shape; rfind is correct here because UUID text holds no dots.
  std::string_view stem = name.substr(0, name.size() - kTemporarySuffix.size());
  auto dot = stem.rfind('.');
  if (dot == std::string_view::npos) return false;
  return is_uuid(stem.substr(dot + 1)) && matches_shape(stem.substr(0, dot));
}

void sweep_session_files(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  // A folder that cannot be listed is left untouched.
  if (error) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    // An iteration error stops the sweep, and files already deleted stay deleted.
    if (error) return;
    std::string name = it->path().filename().string();
    // Names that are not valid UTF-8 are skipped before any matching.
    if (!text::is_valid_utf8(name) || !is_session_file_name(name)) continue;
    std::error_code status_error;
    // Only regular files are deleted; a directory with a session name, or an entry whose status
    // cannot be read, is kept.
    if (!std::filesystem::is_regular_file(it->status(status_error)) || status_error) continue;
    remove_quietly(it->path());
  }
}

}  // namespace yarno::integrations::mpv
