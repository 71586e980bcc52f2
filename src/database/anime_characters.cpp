/*
 * Builds and stores the character catalogue of a series. refresh_anime_character_catalog drops
 * characters whose names repeat an earlier one, derives aliases for the rest through
 * derive_character_aliases and checks provider ids. It then, in one transaction, confirms the
 * series link, deletes the old characters with their links and aliases, and inserts the new ones,
 * keeping names, aliases and records aligned by index. derive_character_aliases collects candidate
 * forms for each character and keeps only those that no other character holds.
 * anime_series_character_summaries reads a ranked short list on a connection the caller already
 * holds.
 */
#include "database/anime_characters.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/anime_text.hpp"

namespace yarno::database {

namespace {

using integrations::anime::CharacterMetadata;

// text is what gets stored as the alias; form is the normalised comparison form used to test
// uniqueness.
struct AliasEntry {
  std::string text;
  std::string form;
};

// Tells whether this character's entries already include the form, so each form is counted at most
// once per character.
bool holds_form(const std::vector<AliasEntry>& entries, std::string_view form) {
  for (const auto& entry : entries)
    if (entry.form == form) return true;
  return false;
}

// Words of a comparison form that stand as aliases on their own: longer than two characters,
// or written in any non-ASCII script.
bool word_is_alias(std::string_view word) {
  // For example "lee" counts and "li" does not, while a word of a single non-ASCII character
  // counts, since its bytes are 0x80 or above.
  if (text::scalar_count(word) > 2) return true;
  for (char c : word)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

std::vector<std::string_view> split_words(std::string_view form) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // Runs of spaces yield no empty words, so "a  b" gives "a" and "b". The <= lets the last word
  // end at form.size(); start then passes the end and the loop stops.
  while (start <= form.size()) {
    std::size_t end = form.find(' ', start);
    if (end == std::string_view::npos) end = form.size();
    if (end > start) words.push_back(form.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

Result<std::vector<std::vector<std::string>>> derive_character_aliases(const std::vector<CharacterMetadata>& characters) {
  // holders maps each form to the number of characters that have it.
  std::map<std::string, int> holders;
  std::vector<std::vector<AliasEntry>> lists;
  lists.reserve(characters.size());
  for (const auto& character : characters) {
    std::vector<AliasEntry> entries;
    std::vector<const std::string*> candidates{&character.name};
    for (const auto& alternative : character.alternative_names) candidates.push_back(&alternative);
    for (const std::string* candidate : candidates) {
      // Each candidate must pass the text rule, so one bad alternative name fails the whole list.
      YARNO_TRY_ASSIGN(std::string trimmed, validated_anime_text(*candidate, kMaxCharacterTextScalars));
      std::string form = normalized_anime_alias(trimmed);
      // A candidate whose comparison form is empty adds nothing, neither itself nor any word.
      if (form.empty()) continue;
      if (!holds_form(entries, form)) {
        entries.push_back({trimmed, form});
        ++holders[form];
      }
      for (std::string_view word : split_words(form)) {
        // A word equal to the whole form was already counted above, and a word this character
        // already holds would be counted twice.
        if (!word_is_alias(word) || word == form || holds_form(entries, word)) continue;
        entries.push_back({std::string(word), std::string(word)});
        ++holders[std::string(word)];
      }
    }
    lists.push_back(std::move(entries));
  }
  std::vector<std::vector<std::string>> aliases;
  aliases.reserve(lists.size());
  for (const auto& entries : lists) {
    std::vector<std::string> kept;
    for (const auto& entry : entries) {
      // The cap applies to the aliases kept, after shared forms are dropped.
      if (kept.size() == kMaxAliasesPerCharacter) break;
      // Only forms held by exactly one character survive. If two characters both yield the word
      // "yamada", both lose it, while each keeps its own full name.
      if (holders[entry.form] == 1) kept.push_back(entry.text);
    }
    aliases.push_back(std::move(kept));
  }
  return aliases;
}

Result<std::vector<AnimeCharacterRecord>> refresh_anime_character_catalog(
    Database& database, std::string_view series_uid, std::string_view provider_key,
    std::string_view provider_media_id, const std::vector<CharacterMetadata>& characters, UtcTime now) {
  // series_uid is checked with Uuid::parse before any query uses it.
  if (!Uuid::parse(series_uid)) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(provider_key));
  YARNO_TRY_ASSIGN(std::string media_id, validated_provider_id(provider_media_id));
  if (characters.empty() || characters.size() > kMaxCatalogCharacters) return AppError::InvalidImport;
  // Names are unique within a series without regard to ASCII case: a later character with the
  // name of an earlier one is left out rather than refusing the whole list.
  std::vector<CharacterMetadata> kept;
  std::vector<std::string> names;
  for (const auto& character : characters) {
    YARNO_TRY_ASSIGN(std::string name, validated_anime_text(character.name, kMaxCharacterTextScalars));
    // The case folding is ASCII only: "Mio" and "MIO" collide, but the same accented letter in two
    // cases does not.
    if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return text::ascii_iequal(n, name); }))
      continue;
    names.push_back(std::move(name));
    // names and kept grow together, so names[i] is the trimmed name of kept[i].
    kept.push_back(character);
  }
  // Aliases come from the kept list only, so a dropped duplicate cannot make another character's
  // alias shared.
  YARNO_TRY_ASSIGN(auto aliases, derive_character_aliases(kept));
  std::set<std::string_view> provider_ids;
  for (const auto& character : kept)
    if (!provider_ids.insert(character.provider_character_id).second) return AppError::InvalidImport;
  const std::string time = format_rfc3339(now);
  const std::string language(default_study_language_code());

  return database.in_transaction([&](Connection& connection) -> Result<std::vector<AnimeCharacterRecord>> {
    YARNO_TRY_ASSIGN(Statement link, connection.prepare(
        "SELECT 1 FROM anime_series_provider_links WHERE series_uid=?1 AND provider_key=?2 "
        "AND provider_media_id=?3 AND link_state='confirmed' AND superseded_at IS NULL LIMIT 1"));
    YARNO_TRY(link.bind_all(series_uid, key, media_id));
    YARNO_TRY_ASSIGN(bool linked, link.step());
    // Without an active confirmed link between this series and the provider entry, nothing is
    // changed.
    if (!linked) return AppError::InvalidImport;

    // Links and aliases are deleted first because they are found through the series' character
    // rows, which are deleted last.
    YARNO_TRY(connection.execute(
        "DELETE FROM anime_character_provider_links WHERE character_uid IN "
        "(SELECT uid FROM anime_characters WHERE series_uid=?1)", series_uid));
    YARNO_TRY(connection.execute(
        "DELETE FROM anime_character_aliases WHERE character_uid IN "
        "(SELECT uid FROM anime_characters WHERE series_uid=?1)", series_uid));
    YARNO_TRY(connection.execute("DELETE FROM anime_characters WHERE series_uid=?1", series_uid));

    // The character row copies its series uid and language from anime_series and is inserted only
    // when that series has the study language.
    YARNO_TRY_ASSIGN(Statement insert_character, connection.prepare(
        "INSERT INTO anime_characters(uid,series_uid,display_name,provider_role,language_code,created_at,updated_at) "
        "SELECT ?1,uid,?2,?3,language_code,?4,?4 FROM anime_series WHERE uid=?5 AND language_code=?6"));
    YARNO_TRY_ASSIGN(Statement insert_link, connection.prepare(
        "INSERT INTO anime_character_provider_links(uid,character_uid,provider_key,provider_character_id,"
        "link_state,match_provenance,confidence,created_at,confirmed_at,superseded_at) "
        "VALUES(?1,?2,?3,?4,'confirmed','user_confirmed',NULL,?5,?5,NULL)"));
    YARNO_TRY_ASSIGN(Statement insert_alias, connection.prepare(
        "INSERT INTO anime_character_aliases(character_uid,alias,source,created_at) VALUES(?1,?2,'provider',?3)"));

    std::vector<AnimeCharacterRecord> records;
    records.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // kept, names and aliases share indexes; the record stores the trimmed name and the role as
      // text.
      AnimeCharacterRecord record{new_uid_v7(), std::string(series_uid), names[i],
                                  std::string(integrations::anime::character_role_text(kept[i].role)),
                                  aliases[i]};
      YARNO_TRY(insert_character.reset());
      YARNO_TRY(insert_character.bind_all(record.uid, record.display_name, record.provider_role, time, series_uid,
                                          language));
      YARNO_TRY(insert_character.run());
      YARNO_TRY(insert_link.reset());
      YARNO_TRY(insert_link.bind_all(new_uid_v7(), record.uid, key, kept[i].provider_character_id, time));
      YARNO_TRY(insert_link.run());
      for (const auto& alias : record.aliases) {
        YARNO_TRY(insert_alias.reset());
        YARNO_TRY(insert_alias.bind_all(record.uid, alias, time));
        YARNO_TRY(insert_alias.run());
      }
      records.push_back(std::move(record));
    }
    // The series' updated_at moves to the same time as the new rows.
    YARNO_TRY(connection.execute("UPDATE anime_series SET updated_at=?1 WHERE uid=?2 AND language_code=?3", time,
                                 series_uid, language));
    return records;
  });
}

Result<std::vector<AnimeSeriesCharacterSummaryRecord>> anime_series_character_summaries(Connection& connection,
                                                                                       std::string_view series_uid) {
  // Roles other than main, supporting and background, including a missing role, rank last; LIMIT 8
  // matches kMaxCharacterSummaries.
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT display_name,provider_role FROM anime_characters WHERE series_uid=?1 "
      "ORDER BY CASE provider_role WHEN 'main' THEN 0 WHEN 'supporting' THEN 1 WHEN 'background' THEN 2 ELSE 3 END,"
      "display_name COLLATE NOCASE LIMIT 8"));
  YARNO_TRY(query.bind_all(series_uid));
  std::vector<AnimeSeriesCharacterSummaryRecord> summaries;
  for (;;) {
    YARNO_TRY_ASSIGN(bool row, query.step());
    if (!row) break;
    AnimeSeriesCharacterSummaryRecord summary;
    YARNO_TRY_ASSIGN(summary.display_name, query.column_text(0));
    YARNO_TRY_ASSIGN(summary.provider_role, query.column_optional_text(1));
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

}  // namespace yarno::database
