/*
 * Builds the Lua script for one mpv session from the subtitle cues and later fills in its
 * request-file paths. build_session_control_script writes a header of Lua tables ahead of the
 * fixed kScriptBody: the auto-pause intervals from auto_pause_boundaries and the display cues with
 * ends from persistent_display_ends. It gives up with "invalid import" once the text passes
 * kMaxControlScriptBytes. The body's three path lines keep their placeholders until
 * fill_script_placeholders swaps them line by line, and lua_quoted turns paths into Lua string
 * literals. Inside mpv the script reads the auto-pause flag from a file, claims command and reload
 * requests by renaming them, and publishes the state by renaming a temporary file over the state
 * path.
 */
#include "integrations/mpv/control_script.hpp"

#include <algorithm>
#include <map>

#include "core/text.hpp"
#include "integrations/mpv/overlay.hpp"

namespace yarno::integrations::mpv {
namespace {

// Each prefix, followed directly by its placeholder, is the whole of one line in kScriptBody.
// fill_script_placeholders matches that exact line, so editing either side here or in the body
// leaves the placeholder unreplaced in the script.
constexpr std::string_view kPlaybackLine = "local playback_path = ";
constexpr std::string_view kCommandLine = "local command_path = ";
constexpr std::string_view kReloadLine = "local subtitle_reload_path = ";

// The fixed behaviour of the script. The generated header before it defines `state_path`,
// `cues` (auto-pause intervals by finish) and `playback_cues` (by start, end, position).
constexpr std::string_view kScriptBody = R"LUA(local playback_path = __YARNO_PLAYBACK_STATE__
local command_path = __YARNO_PLAYBACK_COMMAND__
local subtitle_reload_path = __YARNO_SUBTITLE_RELOAD__

local utils = require("mp.utils")

local enabled = false
local marks = {}
local interval_count = #cues
-- min_start_from[i]: the smallest start among intervals i and later. The intervals are in
-- order of finish, so a tick looks only at the few that can hold the position.
local min_start_from = {}
do
  local lowest = math.huge
  for i = interval_count, 1, -1 do
    marks[i] = { shown = false, finished = false, paused = false }
    if cues[i].start < lowest then lowest = cues[i].start end
    min_start_from[i] = lowest
  end
end
-- Every interval before first_open is finished.
local first_open = 1
local previous = nil
local seeked = false
local seek_generation = 0
local last_playback = nil

-- Every property read wakes the player's core for a loop of its own, so the ticks read none:
-- the properties are observed (mpv reports each change as part of its own work) and the ticks
-- use the latest values.
local observed = {}
for _, name in ipairs({ "pause", "seeking", "eof-reached", "core-idle", "paused-for-cache" }) do
  mp.observe_property(name, "bool", function(_, value) observed[name] = value end)
end
mp.observe_property("duration", "number", function(_, value) observed.duration = value end)

local function flag(name)
  return observed[name] == true
end

local function milliseconds(seconds)
  if seconds == nil then return nil end
  return math.floor(seconds * 1000)
end

local function position_ms()
  return milliseconds(observed["time-pos"])
end

local function time_line(seconds)
  if seconds == nil or seconds <= 0 or seconds > 86400 then return "" end
  return string.format("%d", math.floor(seconds * 1000))
end

-- Only regular files are opened: a pipe or device planted at a request path would block
-- the player on open or read.
local function is_regular_file(path)
  local info = utils.file_info(path)
  return info ~= nil and info.is_file
end

-- The first interval whose finish is after the position.
local function first_finishing_after(position)
  local low, high = 1, interval_count + 1
  while low < high do
    local middle = math.floor((low + high) / 2)
    if cues[middle].finish > position then
      high = middle
    else
      low = middle + 1
    end
  end
  return low
end

local function reopen_from(index)
  if index < first_open then first_open = index end
end

local function refresh_enabled()
  if not is_regular_file(state_path) then return end
  local file = io.open(state_path, "rb")
  if file == nil then return end
  local value = file:read(1)
  file:close()
  if value == "1" then
    enabled = true
  elseif value == "0" then
    enabled = false
  end
end

local function current_cue(position)
  local low, high, found = 1, #playback_cues, 0
  while low <= high do
    local middle = math.floor((low + high) / 2)
    if playback_cues[middle].start <= position then
      found = middle
      low = middle + 1
    else
      high = middle - 1
    end
  end
  for i = found, 1, -1 do
    if playback_cues[i].finish > position then return playback_cues[i].index end
  end
  return 0
end

local function selected_audio_track()
  local aid = observed.aid
  if aid == nil then return "0" end
  local digits = string.match(aid, "^0*([1-9][0-9]*)$")
  if digits == nil then return "0" end
  if #digits < 19 or (#digits == 19 and digits <= "9223372036854775807") then return digits end
  return "0"
end

local function publish_playback(text)
  local temporary = playback_path .. ".tmp"
  -- Whatever stands at the temporary name (a link included) is removed, never written through.
  os.remove(temporary)
  local file = io.open(temporary, "wb")
  if file == nil then return end
  local written = file:write(text)
  file:close()
  if written == nil then
    os.remove(temporary)
    return
  end
  local moved = os.rename(temporary, playback_path)
  if not moved then
    os.remove(playback_path)
    moved = os.rename(temporary, playback_path)
    if not moved then
      os.remove(temporary)
      return
    end
  end
  last_playback = text
end

local function process_subtitle_reload()
  local processing = subtitle_reload_path .. ".processing"
  if not os.rename(subtitle_reload_path, processing) then return end
  pcall(mp.commandv, "sub-reload")
  os.remove(processing)
end

local function reset_for_command_seek(target)
  for i = first_finishing_after(target), interval_count do
    local interval = cues[i]
    if interval.start <= target then
      marks[i].shown = false
      marks[i].finished = false
      marks[i].paused = false
      reopen_from(i)
    end
  end
  seeked = true
  previous = nil
end

-- True when the command started a seek.
local function apply_command(word)
  -- The observed value follows later; the state published in this tick already shows it.
  if word == "pause" then
    if mp.set_property_native("pause", true) then observed.pause = true end
    return
  end
  if word == "resume" then
    if mp.set_property_native("pause", false) then observed.pause = false end
    return
  end
  local target = string.match(word, "^seekplay:(%d+)$")
  if target ~= nil then
    local target_ms = tonumber(target)
    reset_for_command_seek(target_ms)
    if mp.set_property_native("pause", false) then observed.pause = false end
    mp.commandv("seek", string.format("%.3f", target_ms / 1000), "absolute+exact")
    return true
  end
  local speed = string.match(word, "^speed:(%d%.%d%d)$")
  if speed ~= nil then
    local value = tonumber(speed)
    if value ~= nil and value >= 0.5 and value <= 1.5 then mp.set_property_number("speed", value) end
  end
end

-- True when the command started a seek.
local function process_command()
  local processing = command_path .. ".processing"
  if not os.rename(command_path, processing) then return false end
  local sought = false
  if is_regular_file(processing) then
    local file = io.open(processing, "rb")
    if file ~= nil then
      local word = file:read(64) or ""
      file:close()
      if word ~= "" then sought = apply_command(word) == true end
    end
  end
  os.remove(processing)
  return sought
end

local function update_playback()
  -- Requests first, so that the state published in this tick already shows their effect. A
  -- seek shows from the next tick: its new position must not be published before the seek
  -- event has counted it.
  process_subtitle_reload()
  if process_command() then return end
  local seconds = observed["time-pos"]
  local paused = flag("pause")
  local seeking = flag("seeking")
  local ended = flag("eof-reached")
  local cue = 0
  if seconds ~= nil then cue = current_cue(milliseconds(seconds)) end
  local playing = seconds ~= nil and not paused and not flag("core-idle") and not ended
    and not flag("paused-for-cache") and not seeking
  local text = table.concat({
    paused and "1" or "0",
    string.format("%d", cue),
    playing and "1" or "0",
    selected_audio_track(),
    time_line(seconds),
    time_line(observed.duration),
    seeking and "1" or "0",
    ended and "1" or "0",
    string.format("%d", seek_generation),
  }, "\n")
  if text ~= last_playback then publish_playback(text) end
end

-- The pause must land on the frame that crosses a line's end, so every new position counts
-- while the next end is near; the rest of the time the timer's ticks are enough.
local following_frames = false

local function follow_frames_near_next_finish(now)
  following_frames = first_open <= interval_count and cues[first_open].finish - now <= 300
end

local function auto_pause_tick(position)
  if flag("seeking") then return end
  local now = position
  if now == nil then now = position_ms() end
  if now == nil then return end
  local continuous = previous ~= nil and now >= previous and not seeked
  -- An interval is shown when it holds the position, or when continuous motion since the
  -- previous tick crossed its start: in both cases it starts at or before now and finishes
  -- after the earlier of the two positions.
  local after = now
  if continuous then after = previous end
  local i = first_finishing_after(after)
  while i <= interval_count and min_start_from[i] <= now do
    if not marks[i].finished and cues[i].start <= now then marks[i].shown = true end
    i = i + 1
  end
  while first_open <= interval_count and marks[first_open].finished do
    first_open = first_open + 1
  end
  local j = first_open
  while j <= interval_count and cues[j].finish <= now do
    local mark = marks[j]
    if not mark.finished then
      mark.finished = true
      if mark.shown and enabled then
        mark.paused = true
        previous = now
        if mp.set_property_native("pause", true) then observed.pause = true end
        follow_frames_near_next_finish(now)
        return
      end
    end
    j = j + 1
  end
  previous = now
  follow_frames_near_next_finish(now)
end

mp.observe_property("time-pos", "number", function(_, seconds)
  observed["time-pos"] = seconds
  if following_frames and seconds ~= nil then auto_pause_tick(milliseconds(seconds)) end
end)

mp.register_event("seek", function()
  seeked = true
  seek_generation = seek_generation + 1
  previous = nil
end)

mp.register_event("playback-restart", function()
  local now = milliseconds(mp.get_property_number("time-pos"))
  if now ~= nil then
    local from = first_finishing_after(now)
    for i = from, interval_count do
      local mark = marks[i]
      if not mark.paused then
        mark.shown = false
        mark.finished = false
      end
    end
    reopen_from(from)
  end
  seeked = false
  previous = nil
end)

refresh_enabled()
mp.observe_property("aid", "string", function(_, value)
  observed.aid = value
  update_playback()
end)
-- One timer wakes the script: the auto-pause tick every 0.05 s, the state and requests every
-- 0.1 s, the auto-pause setting every 0.25 s.
local ticks = 0
mp.add_periodic_timer(0.05, function()
  ticks = ticks + 1
  auto_pause_tick()
  if ticks % 2 == 0 then update_playback() end
  if ticks % 5 == 0 then refresh_enabled() end
end)
)LUA";

// C0 controls, DEL and C1 controls. A raw newline inside a quoted Lua string is a syntax error,
// and none of these is allowed into the generated script.
bool is_lua_forbidden(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// to_string writes plain decimal digits with no sign or grouping, which Lua reads as a number
// literal.
void append_number(std::string& out, std::uint64_t value) { out += std::to_string(value); }

}  // namespace

Result<std::string> lua_quoted(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  auto decoded = text::decode_utf8(bytes);
  if (!decoded) return AppError::InvalidImport;
  // The test runs on decoded code points, so a C1 control written as two UTF-8 bytes is caught
  // even though neither byte is below 0x20.
  for (char32_t c : *decoded)
    if (is_lua_forbidden(c)) return AppError::InvalidImport;
  std::string out = "\"";
  // With control characters excluded, only backslash and the double quote need escaping, and every
  // other byte, multi-byte UTF-8 included, is copied as it is. For example, /a"b\c becomes
  // "/a\"b\\c".
  for (char c : bytes) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out.push_back(c);
  }
  out.push_back('"');
  return out;
}

Result<std::vector<AutoPauseInterval>> auto_pause_boundaries(const std::vector<SubtitleCue>& cues) {
  std::vector<const SubtitleCue*> ordered;
  ordered.reserve(cues.size());
  for (const auto& cue : cues) ordered.push_back(&cue);
  // Pointers avoid copying cue text. The stable sort keeps input order among cues that
  // SubtitleCue's operator< ranks equal.
  std::stable_sort(ordered.begin(), ordered.end(), [](const SubtitleCue* a, const SubtitleCue* b) { return *a < *b; });

  struct Kept {
    const std::string* text;
    std::uint64_t start;
    std::uint64_t end;
  };
  std::vector<Kept> kept;
  for (const SubtitleCue* cue : ordered) {
    // One such cue fails the whole list, even when earlier cues have already been merged.
    if (cue->start_ms >= cue->end_ms) return AppError::InvalidImport;
    // A cue joins the last kept interval only when its text is the same and it starts strictly
    // before that interval ends. "hi" 1000–2000 and "hi" 1500–2500 become 1000–2500, but "hi"
    // 2000–3000 after 1000–2000 stays separate.
    if (!kept.empty() && *kept.back().text == cue->text && cue->start_ms < kept.back().end) {
      kept.back().end = std::max(kept.back().end, cue->end_ms);
    } else {
      kept.push_back({&cue->text, cue->start_ms, cue->end_ms});
    }
  }
  // Keying by end collapses intervals that finish together into one with the earliest start:
  // 1000–3000 and 2000–3000 give 1000–3000. The map's ascending keys give the finish order that
  // the script's binary search needs, with no two finishes equal.
  std::map<std::uint64_t, std::uint64_t> start_by_end;
  for (const auto& interval : kept) {
    auto [it, inserted] = start_by_end.emplace(interval.end, interval.start);
    if (!inserted) it->second = std::min(it->second, interval.start);
  }
  std::vector<AutoPauseInterval> out;
  out.reserve(start_by_end.size());
  for (const auto& [end, start] : start_by_end) out.push_back({start, end});
  return out;
}

Result<std::string> build_session_control_script(const std::vector<SubtitleCue>& cues,
                                                 const std::filesystem::path& auto_pause_state) {
  // Both fallible steps run before any text is built. The state path is quoted straight into the
  // header, unlike the three placeholder paths.
  YARNO_TRY_ASSIGN(auto intervals, auto_pause_boundaries(cues));
  YARNO_TRY_ASSIGN(std::string quoted_state, lua_quoted(auto_pause_state));

  // The spans are passed in input order, and the result is read by the same index: display_ends[i]
  // belongs to cues[i].
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(cues.size());
  for (const auto& cue : cues) spans.emplace_back(cue.start_ms, cue.end_ms);
  auto display_ends = persistent_display_ends(spans);
  // Indices are sorted rather than cues, so each cue keeps its input position for the index field.
  // The trailing index makes ties fully ordered, giving the ascending start that current_cue's
  // binary search reads.
  std::vector<std::size_t> order(cues.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tuple(cues[a].start_ms, cues[a].end_ms, a) < std::tuple(cues[b].start_ms, cues[b].end_ms, b);
  });

  // The header holds state_path, cues ordered by finish and playback_cues ordered by start. A cue
  // row reads, for example, "  { start = 1000, finish = 2500 },".
  std::string script = "local state_path = " + quoted_state + "\nlocal cues = {\n";
  for (const auto& interval : intervals) {
    script += "  { start = ";
    append_number(script, interval.start);
    script += ", finish = ";
    append_number(script, interval.finish);
    script += " },\n";
    // Checking after every row stops an oversized cue list early instead of building the whole
    // string first.
    if (script.size() > kMaxControlScriptBytes) return AppError::InvalidImport;
  }
  script += "}\nlocal playback_cues = {\n";
  for (std::size_t i : order) {
    script += "  { start = ";
    append_number(script, cues[i].start_ms);
    script += ", finish = ";
    append_number(script, display_ends[i]);
    script += ", index = ";
    // One-based, because the script publishes 0 when no cue holds the position; input cue i
    // appears as i + 1.
    append_number(script, i + 1);
    script += " },\n";
    if (script.size() > kMaxControlScriptBytes) return AppError::InvalidImport;
  }
  script += "}\n";
  // The body goes last because its top-level code reads cues, playback_cues and state_path as soon
  // as it loads. The final check counts the body's fixed size too.
  script += kScriptBody;
  if (script.size() > kMaxControlScriptBytes) return AppError::InvalidImport;
  return script;
}

std::string fill_script_placeholders(std::string_view script, std::string_view playback_state,
                                     std::string_view command, std::string_view subtitle_reload) {
  const struct {
    std::string_view prefix;
    std::string_view placeholder;
    std::string_view value;
  } lines[] = {{kPlaybackLine, kPlaybackStatePlaceholder, playback_state},
               {kCommandLine, kPlaybackCommandPlaceholder, command},
               {kReloadLine, kSubtitleReloadPlaceholder, subtitle_reload}};
  std::string out;
  // Only an estimate: each replaced line grows by its value's length and loses the placeholder's.
  out.reserve(script.size() + playback_state.size() + command.size() + subtitle_reload.size());
  std::size_t at = 0;
  // Splits on '\n' only. A last line with no newline ends the loop at the break below, so the
  // output never gains a newline the input lacked, and empty lines pass through as they are.
  while (at < script.size()) {
    std::size_t newline = script.find('\n', at);
    std::size_t end = newline == std::string_view::npos ? script.size() : newline;
    std::string_view line = script.substr(at, end - at);
    bool replaced = false;
    for (const auto& l : lines) {
      // The line must be exactly the prefix plus the placeholder, with no indent or trailing text.
      // The quoted state path in the header sits on a line starting "local state_path = ", and
      // lua_quoted lets no newline into it, so it can never form a matching line.
      if (line.size() == l.prefix.size() + l.placeholder.size() && line.starts_with(l.prefix) &&
          line.ends_with(l.placeholder)) {
        // The value is appended as given and never scanned again, so a value holding a placeholder
        // stays literal text.
        out += l.prefix;
        out += l.value;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += line;
    if (newline == std::string_view::npos) break;
    out.push_back('\n');
    at = newline + 1;
  }
  return out;
}

}  // namespace yarno::integrations::mpv
