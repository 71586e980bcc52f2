#include "core/json.hpp"
#include "core/json_bytes.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace yarno::json {

namespace {

// Builds the value while it is read and stops the reader at the first rule it breaks (a
// repeated key, more than kMaxDepth arrays and objects inside one another), so a hostile
// text costs no more than the part of it read before the fault.
class StrictBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Json root;
  std::string problem;

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(number_integer_t value) { return add(value); }
  bool number_unsigned(number_unsigned_t value) { return add(value); }
  bool number_float(number_float_t value, const string_t&) { return add(value); }
  bool string(string_t& value) { return add(std::move(value)); }
  bool binary(binary_t&) { return refuse("malformed JSON"); }

  bool start_object(std::size_t) {
    if (open_.size() >= kMaxDepth) return refuse("JSON nesting is too deep");
    Json* object = put(Json::object());
    open_.push_back(Open{object, {}});
    return true;
  }
  bool key(string_t& key) {
    Open& object = open_.back();
    if (!object.keys.insert(key).second) return refuse("duplicate field `" + key + "`");
    member_ = &(*object.value)[key];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    if (open_.size() >= kMaxDepth) return refuse("JSON nesting is too deep");
    Json* array = put(Json::array());
    open_.push_back(Open{array, {}});
    return true;
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return refuse("malformed JSON");
  }

 private:
  struct Open {
    Json* value;
    std::set<std::string> keys;  // of an object only
  };

  bool add(Json value) {
    put(std::move(value));
    return true;
  }
  // Places a value at the current position and answers where it lives. Containers are only
  // appended to while they are the innermost open one, so the pointers on the stack stay valid.
  Json* put(Json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json* parent = open_.back().value;
    if (parent->is_array()) {
      parent->push_back(std::move(value));
      return &parent->back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  bool refuse(std::string why) {
    if (problem.empty()) problem = std::move(why);
    return false;
  }

  std::vector<Open> open_;
  Json* member_ = nullptr;
};

}  // namespace

Result<Json, std::string> parse_strict(std::string_view text) {
  StrictBuilder builder;
  bool complete = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!builder.problem.empty()) return fail(std::move(builder.problem));
  if (!complete) return fail(std::string("malformed JSON"));
  return std::move(builder.root);
}

namespace {

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool holds_byte_array(const Json& value) {
  switch (value.type()) {
    case Json::value_t::binary: return true;
    case Json::value_t::array:
      for (const Json& item : value)
        if (holds_byte_array(item)) return true;
      return false;
    case Json::value_t::object:
      for (const auto& item : value.items())
        if (holds_byte_array(item.value())) return true;
      return false;
    default: return false;
  }
}

// The decimal text of every byte value, "0" to "255".
struct ByteTexts {
  char text[256][4];
  std::uint8_t size[256];
  constexpr ByteTexts() : text{}, size{} {
    for (int value = 0; value < 256; ++value) {
      int at = 0;
      if (value >= 100) text[value][at++] = static_cast<char>('0' + value / 100);
      if (value >= 10) text[value][at++] = static_cast<char>('0' + value / 10 % 10);
      text[value][at++] = static_cast<char>('0' + value % 10);
      size[value] = static_cast<std::uint8_t>(at);
    }
  }
};
constexpr ByteTexts kByteTexts;

void append_byte_array(std::string& out, const Json::binary_t& bytes) {
  const std::size_t start = out.size();
  // At most three digits and a comma per byte, and the brackets; the closing brackets of
  // the objects around it fit into the spare room without moving the text again.
  out.reserve(start + bytes.size() * 4 + 64);
  out.resize(start + bytes.size() * 4 + 2);
  char* at = out.data() + start;
  *at++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) *at++ = ',';
    const std::uint8_t byte = bytes[i];
    std::memcpy(at, kByteTexts.text[byte], 4);
    at += kByteTexts.size[byte];
  }
  *at++ = ']';
  out.resize(static_cast<std::size_t>(at - out.data()));
}

// Only the members on the way to a byte array are walked; everything else is written whole
// by the library's writer.
void append(std::string& out, const Json& value) {
  if (value.is_binary()) return append_byte_array(out, value.get_binary());
  if (!holds_byte_array(value)) {
    out += dump(value);
    return;
  }
  const bool object = value.is_object();
  out += object ? '{' : '[';
  bool first = true;
  for (const auto& item : value.items()) {
    if (!first) out += ',';
    first = false;
    if (object) {
      out += dump(Json(item.key()));
      out += ':';
    }
    append(out, item.value());
  }
  out += object ? '}' : ']';
}

}  // namespace

std::string write(const Json& value) {
  if (!holds_byte_array(value)) return dump(value);
  std::string out;
  append(out, value);
  return out;
}

void write_into(std::string& out, const Json& value) { append(out, value); }

Json byte_array(std::string_view bytes) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return Json::binary(Json::binary_t::container_type(first, first + bytes.size()));
}

std::string f32_text(float value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  if (ec != std::errc()) return "null";
  if (text.find_first_of(".eE") == std::string::npos && text.find("inf") == std::string::npos)
    text += ".0";
  return text;
}

Json f32(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // Read back through double: the shortest digits of the float name one double whose
  // own shortest text is the same digits, which is what the JSON writer prints.
  double as_double = 0;
  std::from_chars(buffer, end, as_double);
  return as_double;
}

Result<std::string, std::string> as_string(const Json& value) {
  if (!value.is_string()) return fail(std::string("invalid type: expected a string"));
  return value.get<std::string>();
}

Result<bool, std::string> as_bool(const Json& value) {
  if (!value.is_boolean()) return fail(std::string("invalid type: expected a boolean"));
  return value.get<bool>();
}

Result<std::uint64_t, std::string> as_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Parsed text gives non-negative integers as unsigned; values built in code may hold them
  // as signed.
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
    return fail(std::string("invalid value: expected a non-negative integer"));
  }
  return fail(std::string("invalid type: expected an integer"));
}

Result<std::uint32_t, std::string> as_u32(const Json& value) {
  auto wide = as_u64(value);
  if (!wide.ok()) return fail(std::move(wide).error());
  if (*wide > std::numeric_limits<std::uint32_t>::max())
    return fail(std::string("invalid value: integer out of range for u32"));
  return static_cast<std::uint32_t>(*wide);
}

Result<std::int64_t, std::string> as_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail(std::string("invalid value: integer out of range for i64"));
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(std::string("invalid type: expected an integer"));
}

Result<std::int32_t, std::string> as_i32(const Json& value) {
  auto wide = as_i64(value);
  if (!wide.ok()) return fail(std::move(wide).error());
  if (*wide < std::numeric_limits<std::int32_t>::min() || *wide > std::numeric_limits<std::int32_t>::max())
    return fail(std::string("invalid value: integer out of range for i32"));
  return static_cast<std::int32_t>(*wide);
}

Result<double, std::string> as_f64(const Json& value) {
  if (!value.is_number()) return fail(std::string("invalid type: expected a number"));
  double v = value.get<double>();
  if (!std::isfinite(v)) return fail(std::string("invalid value: number is not finite"));
  return v;
}

Result<float, std::string> as_f32(const Json& value) {
  auto wide = as_f64(value);
  if (!wide.ok()) return fail(std::move(wide).error());
  // Compared after rounding: texts a little above FLT_MAX (its own shortest text among
  // them) still round to it.
  auto narrow = static_cast<float>(*wide);
  if (std::isinf(narrow)) return fail(std::string("invalid value: number out of range for f32"));
  return narrow;
}

Result<RecordReader, std::string> RecordReader::open(const Json& value, std::vector<std::string> fields) {
  if (value.is_array()) {
    if (value.size() > fields.size())
      return fail("invalid length " + std::to_string(value.size()) + ", expected at most " +
                  std::to_string(fields.size()) + " elements");
    return RecordReader(&value, std::move(fields));
  }
  if (value.is_object()) return RecordReader(&value, std::move(fields));
  return fail(std::string("invalid type: expected a map or a sequence"));
}

const Json* RecordReader::get(std::size_t index) const {
  const Json* found = nullptr;
  if (value_->is_array()) {
    if (index < value_->size()) found = &(*value_)[index];
  } else {
    auto it = value_->find(fields_.at(index));
    if (it != value_->end()) found = &*it;
  }
  if (found && found->is_null()) return nullptr;
  return found;
}

}  // namespace yarno::json
