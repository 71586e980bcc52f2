/*
 * Builds Anki package fixtures in memory. Little-endian writers and raw deflate feed build_zip,
 * which lays out local headers, a central directory and an end record, with overrides that let a
 * test forge bad or ZIP64 archives. CollectionBuilder gathers note types, decks, notes and cards
 * as JSON and SQL row text. collection_from_sql runs that SQL in a SQLite file inside a TempFolder
 * and returns the file's bytes. build_package zips such a collection with a media map and media
 * files.
 */
#pragma once
// Builds zip archives, Anki collections and whole packages in the test, so every fixture
// shows the one thing it is about. Header-only: the benchmarks use it too.

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "database/sqlite.hpp"

namespace yarno::test::anki {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `width` bytes, least significant first; 0x0102 with width 2 gives 02 01. Higher
// bytes are dropped.
inline void put_le(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
// Rewrites bytes in place in an archive already built; bytes.at throws std::out_of_range if the
// field runs past the end.
inline void patch_le(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

inline std::string raw_deflate(std::string_view data) {
  z_stream stream{};
  // Negative window bits give raw deflate, with no zlib header or checksum, which is what zip
  // method 8 stores.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound sizes the buffer so that one Z_FINISH call can finish the stream, which is why
  // anything but Z_STREAM_END throws.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  // Shrinks the bound-sized buffer to the bytes actually written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The zip CRC-32 over the uncompressed data, starting from 0.
inline std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct ZipEntrySpec {
  std::string name;
  std::string data;
  // False stores the data as is, with method 0.
  bool deflate = true;
  std::optional<std::uint32_t> crc;            // written instead of the real CRC
  std::optional<std::uint32_t> declared_size;  // written instead of the real size
  std::string comment;                         // central directory comment of the entry
  // General-purpose flags, written unchanged to both headers.
  std::uint16_t flags = 0;
  std::optional<std::uint16_t> method;         // written instead of the real method
  bool zip64_fields = false;  // sizes and offset in the directory's ZIP64 extra field
};

struct ZipOptions {
  std::string comment;   // end record comment
  std::string trailing;  // bytes after the end record
  bool zip64 = false;    // ZIP64 end record and locator, with 0xFFFF / 0xFFFFFFFF markers
};

// The offset of the end record in a zip built with `options`.
inline std::size_t end_record_offset(const Bytes& zip, const ZipOptions& options = {}) {
  // The end record is 22 bytes before its comment. A 100-byte zip with a 5-byte comment and 3
  // trailing bytes has it at 70.
  return zip.size() - 22 - options.comment.size() - options.trailing.size();
}

inline Bytes build_zip(const std::vector<ZipEntrySpec>& entries, const ZipOptions& options = {}) {
  Bytes out;
  Bytes directory;
  std::size_t total = 0;
  // Only a capacity guess of about 80 header bytes per copy of the name; the layout does not
  // depend on it.
  for (const auto& entry : entries) total += entry.data.size() + 2 * (entry.name.size() + 80) + entry.comment.size();
  out.reserve(total + options.comment.size() + options.trailing.size() + 200);
  for (const auto& entry : entries) {
    const std::string deflated = entry.deflate ? raw_deflate(entry.data) : std::string();
    std::string_view stored = entry.deflate ? std::string_view(deflated) : std::string_view(entry.data);
    // 8 is deflate and 0 is stored. An override changes only the written number, not how the data
    // is stored.
    std::uint16_t method = entry.method.value_or(entry.deflate ? 8 : 0);
    std::uint32_t crc = entry.crc.value_or(crc_of(entry.data));
    // The uncompressed size field. An override lets the header disagree with the data.
    std::uint32_t size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
    // The local header's offset, which the directory entry must point at.
    std::size_t local = out.size();
    put_le(out, 0x04034b50, 4);
    // Version needed to extract: 2.0.
    put_le(out, 20, 2);
    put_le(out, entry.flags, 2);
    put_le(out, method, 2);
    put_le(out, 0, 4);  // time and date
    put_le(out, crc, 4);
    put_le(out, stored.size(), 4);
    put_le(out, size, 4);
    put_le(out, entry.name.size(), 2);
    // No extra field in the local header, even for ZIP64 entries.
    put_le(out, 0, 2);
    append(out, entry.name);
    append(out, stored);

    put_le(directory, 0x02014b50, 4);
    // Version made by and version needed, both 2.0.
    put_le(directory, 20, 2);
    put_le(directory, 20, 2);
    put_le(directory, entry.flags, 2);
    put_le(directory, method, 2);
    put_le(directory, 0, 4);
    put_le(directory, crc, 4);
    // 0xffffffff markers tell a reader to take the sizes and offset from the ZIP64 extra field.
    put_le(directory, entry.zip64_fields ? 0xffffffff : stored.size(), 4);
    put_le(directory, entry.zip64_fields ? 0xffffffff : size, 4);
    put_le(directory, entry.name.size(), 2);
    // 28 bytes: a 4-byte tag and length, then the 24 bytes of data.
    put_le(directory, entry.zip64_fields ? 28 : 0, 2);
    put_le(directory, entry.comment.size(), 2);
    put_le(directory, 0, 2);  // disk
    put_le(directory, 0, 2);  // internal attributes
    put_le(directory, 0, 4);  // external attributes
    put_le(directory, entry.zip64_fields ? 0xffffffff : local, 4);
    append(directory, entry.name);
    if (entry.zip64_fields) {
      put_le(directory, 0x0001, 2);
      put_le(directory, 24, 2);
      // The ZIP64 field lists uncompressed size, compressed size, then offset, in the order the
      // zip format fixes.
      put_le(directory, size, 8);
      put_le(directory, stored.size(), 8);
      put_le(directory, local, 8);
    }
    append(directory, entry.comment);
  }
  // The directory follows every local entry, and its offset goes into the end records.
  std::size_t directory_offset = out.size();
  out.insert(out.end(), directory.begin(), directory.end());
  if (options.zip64) {
    std::size_t record = out.size();
    put_le(out, 0x06064b50, 4);
    // 44 is the ZIP64 end record's size, not counting its signature and this field.
    put_le(out, 44, 8);
    put_le(out, 45, 2);
    put_le(out, 45, 2);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    put_le(out, entries.size(), 8);
    put_le(out, entries.size(), 8);
    put_le(out, directory.size(), 8);
    put_le(out, directory_offset, 8);
    // The locator points to the ZIP64 record, which is at offset `record`, and names one disk.
    put_le(out, 0x07064b50, 4);
    put_le(out, 0, 4);
    put_le(out, record, 8);
    put_le(out, 1, 4);
  }
  put_le(out, 0x06054b50, 4);
  put_le(out, 0, 2);
  put_le(out, 0, 2);
  // With zip64, the classic fields hold the 0xffff and 0xffffffff markers, so readers must use the
  // ZIP64 record.
  put_le(out, options.zip64 ? 0xffff : entries.size(), 2);
  put_le(out, options.zip64 ? 0xffff : entries.size(), 2);
  put_le(out, options.zip64 ? 0xffffffff : directory.size(), 4);
  put_le(out, options.zip64 ? 0xffffffff : directory_offset, 4);
  put_le(out, options.comment.size(), 2);
  append(out, options.comment);
  // Bytes after the comment, so the declared comment length no longer reaches the end of the file.
  append(out, options.trailing);
  return out;
}

// A private folder removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "yarno-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder with owner-only permissions.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    // Errors are ignored so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Not copyable, so only one object removes the folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Lets a test check whether anything was left in the folder.
  bool empty() const { return std::filesystem::is_empty(path_); }

 private:
  std::filesystem::path path_;
};

// Runs the SQL on a fresh database file and gives the file's bytes.
inline std::string collection_from_sql(const std::string& sql) {
  TempFolder folder;
  auto path = folder.path() / "collection.anki2";
  {
    auto connection = database::Connection::open(path);
    if (!connection.ok()) throw std::runtime_error("open collection");
    // synchronous=OFF skips syncing to disk, and the single transaction commits all statements at
    // once. An SQL error throws with its detail.
    auto status = (*connection)->exec("PRAGMA synchronous=OFF; BEGIN;" + sql + "COMMIT;");
    if (!status.ok()) throw std::runtime_error("collection SQL: " + status.error().detail());
  }
  std::ifstream in(path, std::ios::binary);
  // Read as binary; the folder and file are removed when this returns.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Wraps text in single quotes and doubles any inner quote, so it's becomes 'it''s'.
inline std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "''";
    else out.push_back(c);
  }
  return out + "'";
}

// The tables of an Anki collection as the reader sees them, filled through a few calls.
class CollectionBuilder {
 public:
  static constexpr const char* kColTable =
      "CREATE TABLE col (id integer primary key, crt integer not null, mod integer not null, scm integer not null, "
      "ver integer not null, dty integer not null, usn integer not null, ls integer not null, conf text not null, "
      "models text not null, decks text not null, dconf text not null, tags text not null);";
  static constexpr const char* kNotesTable =
      "CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null, mod integer not null, "
      "usn integer not null, tags text not null, flds text not null, sfld integer not null, csum integer not null, "
      "flags integer not null, data text not null);";
  static constexpr const char* kCardsTable =
      "CREATE TABLE cards (id integer primary key, nid integer not null, did integer not null, ord integer not null, "
      "mod integer not null, usn integer not null, type integer not null, queue integer not null, due integer not null, "
      "ivl integer not null, factor integer not null, reps integer not null, lapses integer not null, "
      "left integer not null, odue integer not null, odid integer not null, flags integer not null, data text not null);";

  // Each field's ord is its position. Models are keyed by the id as a string, and a repeated id
  // replaces the earlier type.
  CollectionBuilder& note_type(std::int64_t id, std::vector<std::string> fields) {
    Json flds = Json::array();
    for (auto& name : fields) flds.push_back(Json{{"name", name}, {"ord", flds.size()}});
    models_[std::to_string(id)] = Json{{"id", id}, {"name", "Type " + std::to_string(id)}, {"flds", flds}};
    return *this;
  }
  CollectionBuilder& deck(std::int64_t id, std::string name) {
    decks_[std::to_string(id)] = Json{{"id", id}, {"name", std::move(name)}};
    return *this;
  }
  // Raw text used instead of the generated models JSON, so a test can supply malformed or unusual
  // JSON.
  CollectionBuilder& models_json(std::string text) {
    models_text_ = std::move(text);
    return *this;
  }
  CollectionBuilder& decks_json(std::string text) {
    decks_text_ = std::move(text);
    return *this;
  }
  // Adds a note and one new card for it, due in the order added; gives the note id.
  std::int64_t note(std::int64_t note_type, const std::vector<std::string>& fields) {
    std::string flds;
    // Fields are joined with the 0x1f separator that the flds column uses.
    for (std::size_t i = 0; i < fields.size(); ++i) flds += (i ? "\x1f" : "") + fields[i];
    // Note ids count from 1, and each guid is "g" plus the id.
    std::int64_t id = static_cast<std::int64_t>(notes_.size()) + 1;
    notes_.push_back("(" + std::to_string(id) + ",'g" + std::to_string(id) + "'," + std::to_string(note_type) +
                     ",0,0,''," + sql_text(flds) + ",0,0,0,'')");
    // The new card's due is the card count plus one, so notes come due in the order added.
    card(id, static_cast<std::int64_t>(cards_.size()) + 1);
    return id;
  }
  CollectionBuilder& card(std::int64_t note_id, std::int64_t due, std::int64_t type = 0, std::int64_t queue = 0) {
    // Card ids start at 1000. Every card goes into deck 1 with ord 0.
    std::int64_t id = 1000 + static_cast<std::int64_t>(cards_.size());
    cards_.push_back("(" + std::to_string(id) + "," + std::to_string(note_id) + ",1,0,0,0," + std::to_string(type) +
                     "," + std::to_string(queue) + "," + std::to_string(due) + ",0,0,0,0,0,0,0,0,'')");
    return *this;
  }

  std::string sql() const {
    std::string sql = std::string(kColTable) + kNotesTable + kCardsTable;
    // The col row takes version 11, with raw JSON text when set and otherwise the serialized
    // models and decks.
    sql += "INSERT INTO col VALUES (1,0,0,0,11,0,0,0,'{}'," + sql_text(models_text_.value_or(json::write(models_))) +
           "," + sql_text(decks_text_.value_or(json::write(decks_))) + ",'{}','{}');";
    sql += rows("notes", notes_) + rows("cards", cards_);
    return sql;
  }
  std::string bytes() const { return collection_from_sql(sql()); }

 private:
  // Splits rows into INSERT statements of at most 500 rows each; no rows gives no statement at
  // all.
  static std::string rows(const std::string& table, const std::vector<std::string>& values) {
    std::string sql;
    for (std::size_t i = 0; i < values.size(); i += 500) {
      sql += "INSERT INTO " + table + " VALUES ";
      for (std::size_t j = i; j < std::min(values.size(), i + 500); ++j) sql += (j > i ? "," : "") + values[j];
      sql += ";";
    }
    return sql;
  }
  Json models_ = Json::object();
  Json decks_ = Json::object();
  std::optional<std::string> models_text_;
  std::optional<std::string> decks_text_;
  std::vector<std::string> notes_;
  std::vector<std::string> cards_;
};

// A package: the collection under `collection_name`, a media map and media files.
struct PackageParts {
  std::string collection;
  std::string collection_name = "collection.anki2";
  // nullopt leaves out the "media" entry entirely, and the default is an empty JSON object.
  std::optional<std::string> media_json = std::string("{}");
  std::map<std::string, std::string> media_entries;  // zip entry name -> bytes
};

inline Bytes build_package(const PackageParts& parts) {
  std::vector<ZipEntrySpec> entries;
  // The collection is always the first entry and is deflated.
  entries.push_back({.name = parts.collection_name, .data = parts.collection});
  if (parts.media_json) entries.push_back({.name = "media", .data = *parts.media_json});
  // Media files are stored uncompressed, in the map's sorted name order.
  for (const auto& [name, data] : parts.media_entries) entries.push_back({.name = name, .data = data, .deflate = false});
  return build_zip(entries);
}

}  // namespace yarno::test::anki
