/*
 * Turns chosen video files into title groups before any search. parse_file reads one file's
 * release-name elements and folder labels into a ParsedAnimeFile: a title from the name or, when
 * that is weak or missing, from a folder; season and part from the name, else from the innermost
 * folder that gives them; at most one episode number; and a kind found from words across the
 * title, folders and release type. group_media_files buckets the kept files by normalized title
 * key in a std::map, so groups come out sorted by key with files in input order. Each group's
 * query is built from its first file's title.
 */
#include "integrations/anime_matching/grouping.hpp"

#include <algorithm>
#include <map>

#include "core/text.hpp"
#include "integrations/anime_matching/release_name.hpp"
#include "integrations/anime_matching/title_text.hpp"

namespace yarno::integrations::anime_matching {

namespace {

constexpr std::string_view kTheatricalEdition = "\xe5\x8a\x87\xe5\xa0\xb4\xe7\x89\x88";  // 劇場版

// episode_kind checks this before the special words, so one movie word anywhere makes the whole
// file a movie.
bool is_movie_word(std::string_view word) {
  return word == "movie" || word == "movies" || word == "gekijouban" || word == "gekijoban" ||
         word.starts_with(kTheatricalEdition);
}

bool is_special_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {"special", "specials", "sp", "sps", "ova", "ovas",
                                                "oav",     "oad",      "ona", "onas"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// "Season 0", "Season 00": the specials of a series.
bool names_season_zero(std::string_view label) {
  std::string normalized = normalize_text(label);
  std::vector<std::string_view> words = split_words(normalized);
  // "Season 00" counts because its digits hold nothing but '0', while "Season 10" does not.
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "season" && is_ascii_digits(words[i + 1]) && words[i + 1].find_first_not_of('0') == std::string_view::npos)
      return true;
  return false;
}

// A folder of disc extras: every word of the label is an extra word ("Extras", "NCOP & NCED").
bool is_extras_label(std::string_view label) {
  static constexpr std::string_view kWords[] = {"extra", "extras",   "bonus",  "menu",   "menus",    "nc",
                                                "ncop",  "nced",     "ncops",  "nceds",  "creditless", "pv",
                                                "pvs",   "cm",       "cms",    "preview", "previews", "trailer",
                                                "trailers", "teaser", "teasers", "and",   "op",       "ed"};
  std::string key = normalized_title_key(label);
  std::vector<std::string_view> words = split_words(key);
  // A label whose key has no words gives false, so a key with no words never marks a folder as
  // extras.
  return !words.empty() && std::all_of(words.begin(), words.end(), [](std::string_view word) {
    return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
  });
}

// The first "s<digits>e<digits>" in the name, read as an episode value ("S01E05" gives "5").
// Only the first such place is looked at, whether or not it gives a value.
std::optional<std::string> season_episode_marker(std::string_view name) {
  if (name.size() <= 3) return std::nullopt;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i + 3 < name.size(); ++i) {
    if (name[i] != 's' && name[i] != 'S') continue;
    std::size_t pos = i + 1;
    while (pos < name.size() && digit(name[pos])) ++pos;
    // After the 's' and any digits, an 'e' or 'E' followed by a digit must come, otherwise the
    // scan moves on to the next 's'. For "S01E05", pos skips "01", lands on 'E', and "05" goes to
    // canonical_episode_value.
    if (pos + 1 >= name.size() || (name[pos] != 'e' && name[pos] != 'E') || !digit(name[pos + 1])) continue;
    std::size_t start = ++pos;
    while (pos < name.size() && digit(name[pos])) ++pos;
    return canonical_episode_value(name.substr(start, pos - start));
  }
  return std::nullopt;
}

// A word of a label's title key that names something other than a season or part.
bool is_title_word(std::string_view word) {
  // Digits and ordinals count as season or part numbers, so the key "season 2" has no title word
  // while "show 2" has one.
  return word != "season" && word != "part" && !parse_ordinal(word) && !is_ascii_digits(word);
}

// The title a folder label gives: the innermost label that is not a season or part label
// and cleans to a title that is not weak; failing that, the innermost label with any word
// that is more than a season or part marker.
struct FolderTitle {
  std::string cleaned;
  std::string label;
};

// Labels run outermost first, so both passes walk backwards to prefer the folder nearest the file.
// With {"Show", "Season 2"} the first pass skips "Season 2" and takes "Show" if it cleans to a
// title that is not weak. The second pass runs only when the first found nothing, and it also
// accepts season-like or weak labels that hold a title word.
std::optional<FolderTitle> folder_title(const std::vector<std::string>& labels) {
  for (auto label = labels.rbegin(); label != labels.rend(); ++label) {
    if (season_from_label(*label) || part_from_label(*label) || names_season_zero(*label)) continue;
    std::string cleaned = clean_title(*label);
    if (!cleaned.empty() && !title_is_weak(cleaned)) return FolderTitle{cleaned, *label};
  }
  for (auto label = labels.rbegin(); label != labels.rend(); ++label) {
    std::string cleaned = clean_title(*label);
    std::string key = normalized_title_key(cleaned);
    std::vector<std::string_view> words = split_words(key);
    if (std::any_of(words.begin(), words.end(), is_title_word)) return FolderTitle{cleaned, *label};
  }
  return std::nullopt;
}

std::optional<std::uint16_t> number_from_labels(const std::vector<std::string>& labels,
                                                std::optional<std::uint16_t> (*read)(std::string_view)) {
  // The innermost label that reads as a number wins.
  for (auto label = labels.rbegin(); label != labels.rend(); ++label)
    if (auto number = read(*label)) return number;
  return std::nullopt;
}

const ReleaseElement* first_of(const std::vector<ReleaseElement>& elements, ReleaseElementKind kind) {
  auto found = std::find_if(elements.begin(), elements.end(),
                            [kind](const ReleaseElement& element) { return element.kind == kind; });
  return found == elements.end() ? nullptr : &*found;
}

AnimeEpisodeKind episode_kind(const ParsedAnimeFile& file, const AnimeMatchFileInput& input,
                              const std::vector<ReleaseElement>& elements, bool season_zero) {
  std::vector<std::string> texts{normalize_text(file.title)};
  for (const std::string& label : input.folder_labels) texts.push_back(normalize_text(label));
  for (const ReleaseElement& element : elements)
    if (element.kind == ReleaseElementKind::release_type) texts.push_back(normalize_text(element.text));
  // Season zero starts the file as a special, but a movie word still wins because that return
  // comes first.
  bool special = season_zero;
  for (const std::string& text : texts) {
    for (std::string_view word : split_words(text)) {
      if (is_movie_word(word)) return AnimeEpisodeKind::movie;
      if (is_special_word(word)) special = true;
    }
  }
  return special ? AnimeEpisodeKind::special : AnimeEpisodeKind::regular;
}

// The file's record, or none when it cannot be placed in a group.
Result<std::optional<ParsedAnimeFile>> parse_file(const AnimeMatchFileInput& input, std::size_t index) {
  // A non-video extension fails the whole grouping call rather than skipping the file.
  if (!has_video_extension(input.file_name)) return AppError::InvalidImport;
  std::vector<ReleaseElement> elements = parse_release_name(input.file_name);
  if (first_of(elements, ReleaseElementKind::extra) ||
      std::any_of(input.folder_labels.begin(), input.folder_labels.end(), is_extras_label))
    return std::optional<ParsedAnimeFile>{};
  ParsedAnimeFile file;
  file.file_index = index;

  std::optional<FolderTitle> from_folder = folder_title(input.folder_labels);
  std::optional<std::string> parsed_title;
  const ReleaseElement* title = first_of(elements, ReleaseElementKind::title);
  if (title) {
    std::string cleaned = clean_title(title->text);
    if (!cleaned.empty()) parsed_title = std::move(cleaned);
  }
  // The name's title wins unless it is weak and a folder offers one; a weak name title with no
  // folder title is still kept. With neither, file.title stays empty and group_media_files drops
  // the file by its empty key.
  if (parsed_title && (!title_is_weak(*parsed_title) || !from_folder)) {
    file.title = *parsed_title;
    file.written_title = title->text;
  } else if (from_folder) {
    file.title = from_folder->cleaned;
    file.written_title = from_folder->label;
    file.title_from_folder = true;
  }

  const ReleaseElement* season = first_of(elements, ReleaseElementKind::season);
  // "S00E01" and "Season 0" folders hold specials; the season itself stays unknown.
  bool season_zero = season ? !parse_bounded_u16(season->text) && is_ascii_digits(season->text)
                            : std::any_of(input.folder_labels.begin(), input.folder_labels.end(), names_season_zero);
  file.season = season ? parse_bounded_u16(season->text) : std::nullopt;
  if (!file.season) file.season = number_from_labels(input.folder_labels, season_from_label);
  const ReleaseElement* part = first_of(elements, ReleaseElementKind::part);
  file.part = part ? parse_bounded_u16(part->text) : std::nullopt;
  if (!file.part) file.part = number_from_labels(input.folder_labels, part_from_label);

  std::vector<std::string> episodes;
  // Duplicates are compared after canonicalization, so an "05" element and the marker in "S01E05"
  // count as one episode when they give the same text.
  auto add_episode = [&episodes](std::optional<std::string> value) {
    if (value && std::find(episodes.begin(), episodes.end(), *value) == episodes.end())
      episodes.push_back(std::move(*value));
  };
  for (const ReleaseElement& element : elements)
    if (element.kind == ReleaseElementKind::episode_number) add_episode(canonical_episode_value(element.text));
  add_episode(season_episode_marker(input.file_name));
  // A batch file ("01-12") holds several episodes and cannot be matched to one.
  if (episodes.size() > 1) return std::optional<ParsedAnimeFile>{};
  if (!episodes.empty()) file.episode = episodes.front();
  // "01.mkv" in a folder "Show": the weak parsed title was the episode number.
  if (!file.episode && file.title_from_folder && parsed_title) file.episode = canonical_episode_value(*parsed_title);

  if (const ReleaseElement* year = first_of(elements, ReleaseElementKind::year)) file.year = parse_bounded_u16(year->text);
  file.kind = episode_kind(file, input, elements, season_zero);
  file.season_context = file.season.has_value() || file.part.has_value();
  return std::optional<ParsedAnimeFile>{std::move(file)};
}

}  // namespace

Result<std::string> bounded_label(std::string_view text) {
  std::string_view value = text::trim(text);
  // Length is measured after trimming, so surrounding spaces neither count toward the 255 bytes
  // nor let an all-space label through.
  if (value.empty() || value.size() > 255) return AppError::InvalidImport;
  if (value.find_first_of("/\\") != std::string_view::npos || text::has_control(value)) return AppError::InvalidImport;
  return std::string(value);
}

Result<AnimeMatchFileInput> AnimeMatchFileInput::create(std::string_view file_name,
                                                        const std::vector<std::string>& folder_labels) {
  AnimeMatchFileInput input;
  YARNO_TRY_ASSIGN(input.file_name, bounded_label(file_name));
  if (folder_labels.size() > kMaxFolderLabels) return AppError::InvalidImport;
  for (const std::string& label : folder_labels) {
    YARNO_TRY_ASSIGN(std::string bounded, bounded_label(label));
    input.folder_labels.push_back(std::move(bounded));
  }
  return input;
}

Result<std::vector<AnimeSearchGroup>> group_media_files(const std::vector<AnimeMatchFileInput>& files) {
  if (files.empty() || files.size() > kMaxGroupedFiles) return AppError::InvalidImport;
  std::map<std::string, std::vector<ParsedAnimeFile>> by_key;
  for (std::size_t index = 0; index < files.size(); ++index) {
    // A parse error, such as a bad extension, ends the call with no groups at all.
    YARNO_TRY_ASSIGN(std::optional<ParsedAnimeFile> file, parse_file(files[index], index));
    if (!file) continue;
    std::string key = normalized_title_key(file->title);
    // A file with a key still needs an episode number, unless its title came from a folder.
    if (key.empty() || (!file->episode && !file->title_from_folder)) continue;
    by_key[key].push_back(std::move(*file));
  }
  std::vector<AnimeSearchGroup> groups;
  // The map yields keys in ascending byte order, and files within a group stay in input order
  // because they were appended by index.
  for (auto& [key, grouped] : by_key) {
    // The query uses the first file's cleaned title, not the key; a title that create rejects
    // fails the whole call.
    YARNO_TRY_ASSIGN(anime::MediaSearchQuery query, anime::MediaSearchQuery::create(grouped.front().title));
    groups.push_back(AnimeSearchGroup{std::move(query), std::move(grouped)});
  }
  return groups;
}

}  // namespace yarno::integrations::anime_matching
