/*
 * Reads a model.bin image already in memory into a ModelFile whose variables point into those
 * bytes, and turns stored values into numbers. parse_model_file walks a Cursor forward through the
 * header, each variable record and the alias table. It checks every count, rank, dimension product
 * and byte size before it reads or stores anything, and it stops at the first problem with a
 * message built by truncated or in_variable. ModelFile::find resolves a name directly or through
 * one alias, and scalar_value and widen_to_float decode a variable's bytes with dtype_size and
 * half_to_float. The bytes given to the parser must outlive the result.
 */
#include "integrations/local_translation/model_file.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace yarno::integrations::local_translation {

// The file is little-endian and values are copied as they lie.
static_assert(std::endian::native == std::endian::little);

namespace {

// A forward cursor over the file; every read names what it was reading for the error.
class Cursor {
 public:
  // Every read checks remaining() before advancing, so offset_ never passes bytes_.size() and
  // remaining() cannot underflow.
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - offset_; }

  // Uses memcpy rather than a pointer cast, so a field at any offset, such as a uint32 at an odd
  // position, is read without alignment trouble.
  template <class T>
  bool read(T& out) {
    if (remaining() < sizeof(T)) return false;
    std::memcpy(&out, bytes_.data() + offset_, sizeof(T));
    offset_ += sizeof(T);
    return true;
  }

  // A length of 0 is refused because it could not even hold the NUL; a length of 5 yields four
  // characters and advances five bytes.
  bool read_string(std::string& out) {
    std::uint16_t length = 0;
    if (!read(length) || length == 0 || remaining() < length) return false;
    // The stored length counts a trailing NUL, which is not part of the text.
    out.assign(reinterpret_cast<const char*>(bytes_.data() + offset_), length - 1u);
    offset_ += length;
    return true;
  }

  // Hands out a subspan instead of copying, which is why RawVariable::data stays a view into the
  // caller's bytes.
  bool take(std::size_t count, std::span<const std::uint8_t>& out) {
    if (remaining() < count) return false;
    out = bytes_.subspan(offset_, count);
    offset_ += count;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

std::string truncated(std::string_view where) {
  return "model.bin is truncated in " + std::string(where);
}

// Builds the location for messages, e.g. index 3, name "w", part "its shape" gives "variable 3 'w'
// (its shape)"; the name is left out while it is still unknown.
std::string in_variable(std::uint32_t index, std::string_view name, std::string_view part) {
  std::string text = "variable " + std::to_string(index);
  if (!name.empty()) text += " '" + std::string(name) + "'";
  return text + " (" + std::string(part) + ")";
}

// The smallest record of a variable: a one-character name, rank 0, dtype and byte size.
constexpr std::size_t kMinVariableBytes = 2 + 2 + 1 + 1 + 4;
// An alias is two strings, each counted as a two-byte length plus a one-character name with its
// NUL, so 8 bytes.
constexpr std::size_t kMinAliasBytes = 2 * (2 + 2);

}  // namespace

// The trailing 0 is reached only for a value outside the enumerators, which parse_model_file never
// stores because it checks the id first.
std::size_t dtype_size(DType dtype) {
  switch (dtype) {
    case DType::Float32: case DType::Int32: return 4;
    case DType::Int16: case DType::Float16: case DType::BFloat16: return 2;
    case DType::Int8: return 1;
  }
  return 0;
}

std::string_view dtype_name(DType dtype) {
  switch (dtype) {
    case DType::Float32: return "float32";
    case DType::Int8: return "int8";
    case DType::Int16: return "int16";
    case DType::Int32: return "int32";
    case DType::Float16: return "float16";
    case DType::BFloat16: return "bfloat16";
  }
  return "unknown";
}

// A scalar has an empty shape and so a count of 1, the empty product; shape {3, 4} gives 12.
std::uint64_t RawVariable::element_count() const {
  std::uint64_t count = 1;
  for (auto dim : shape) count *= dim;  // checked against overflow when parsed
  return count;
}

// A real variable wins over an alias of the same name. Only one hop is followed, so an alias whose
// target is another alias or is missing gives nullptr.
const RawVariable* ModelFile::find(std::string_view name) const {
  if (auto it = variables.find(name); it != variables.end()) return &it->second;
  if (auto alias = aliases.find(name); alias != aliases.end()) {
    if (auto it = variables.find(alias->second); it != variables.end()) return &it->second;
  }
  return nullptr;
}

Result<ModelFile, std::string> parse_model_file(std::span<const std::uint8_t> bytes) {
  // The size cap (3 << 30 bytes) is checked before a single byte is read.
  if (bytes.size() > kMaxModelFileBytes) return fail(std::string("model.bin is larger than 3 GiB"));
  Cursor in(bytes);
  ModelFile file;
  if (!in.read(file.binary_version)) return fail(truncated("the header (binary version)"));
  // Only exactly kModelBinaryVersion is accepted: a newer file may use an unknown layout, and an
  // older one is refused with the advice to convert again.
  if (file.binary_version > kModelBinaryVersion) {
    return fail("model.bin has binary version " + std::to_string(file.binary_version) +
                ", newer than the supported version " + std::to_string(kModelBinaryVersion));
  }
  if (file.binary_version < kModelBinaryVersion) {
    return fail("model.bin has binary version " + std::to_string(file.binary_version) +
                ", older than the supported version " + std::to_string(kModelBinaryVersion) +
                "; convert the model again");
  }
  if (!in.read_string(file.spec_name)) return fail(truncated("the header (spec name)"));
  if (!in.read(file.spec_revision)) return fail(truncated("the header (spec revision)"));

  std::uint32_t count = 0;
  if (!in.read(count)) return fail(truncated("the header (variable count)"));
  // Each variable takes at least kMinVariableBytes (10), so with 95 bytes left at most 9 can fit.
  // Dividing avoids an overflowing multiply, and a forged count of billions fails here instead of
  // driving the loop.
  if (count > kMaxVariables || count > in.remaining() / kMinVariableBytes) {
    return fail("model.bin is truncated: it declares " + std::to_string(count) +
                " variables, more than the rest of the file can hold");
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    if (!in.read_string(name)) return fail(truncated(in_variable(i, "", "its name")));
    std::uint8_t rank = 0;
    if (!in.read(rank)) return fail(truncated(in_variable(i, name, "its rank")));
    // Checked before any dimension is read, so at most kMaxRank (4) values are pushed into shape.
    if (rank > kMaxRank) {
      return fail("model.bin " + in_variable(i, name, "rank " + std::to_string(rank)) + " has more than " +
                  std::to_string(kMaxRank) + " dimensions");
    }
    RawVariable variable;
    std::uint64_t elements = 1;
    for (std::uint8_t r = 0; r < rank; ++r) {
      std::uint32_t dim = 0;
      if (!in.read(dim)) return fail(truncated(in_variable(i, name, "its shape")));
      // The product is kept in 64 bits, and overflow is reported instead of wrapping: dims {65536,
      // 65536, 65536, 65536} make 2^64 and fail. A zero dimension is allowed and makes the product
      // 0.
      if (__builtin_mul_overflow(elements, std::uint64_t{dim}, &elements)) {
        return fail("model.bin " + in_variable(i, name, "shape") + " has a dimension product that overflows");
      }
      variable.shape.push_back(dim);
    }
    std::uint8_t type_id = 0;
    if (!in.read(type_id)) return fail(truncated(in_variable(i, name, "its dtype")));
    // Ids above BFloat16 (5), the last of the contiguous enumerators 0 to 5, are refused, so the
    // cast below always yields a named DType.
    if (type_id > static_cast<std::uint8_t>(DType::BFloat16)) {
      return fail("model.bin " + in_variable(i, name, "dtype") + " has the unknown dtype id " +
                  std::to_string(type_id));
    }
    variable.dtype = static_cast<DType>(type_id);
    std::uint32_t byte_size = 0;
    if (!in.read(byte_size)) return fail(truncated(in_variable(i, name, "its byte size")));
    std::uint64_t expected = 0;
    // The stored size must equal elements times the element width exactly, e.g. shape {2, 3} of
    // float16 needs 12 bytes; a mismatch or an overflowing product fails.
    if (__builtin_mul_overflow(elements, std::uint64_t{dtype_size(variable.dtype)}, &expected) ||
        expected != byte_size) {
      return fail("model.bin " + in_variable(i, name, "byte size") + " holds " + std::to_string(byte_size) +
                  " bytes, not the shape's element count times the " +
                  std::string(dtype_name(variable.dtype)) + " size");
    }
    // A record whose sizes agree but whose data is cut off fails here, without copying.
    if (!in.take(byte_size, variable.data)) return fail(truncated(in_variable(i, name, "its data")));
    // A repeated variable name is an error instead of letting either record win.
    if (!file.variables.emplace(name, std::move(variable)).second) {
      return fail("model.bin holds the variable '" + name + "' twice");
    }
  }

  std::uint32_t alias_count = 0;
  if (!in.read(alias_count)) return fail(truncated("the alias count"));
  // Same bound as for variables, using 8 bytes per alias.
  if (alias_count > kMaxVariables || alias_count > in.remaining() / kMinAliasBytes) {
    return fail("model.bin is truncated: it declares " + std::to_string(alias_count) +
                " aliases, more than the rest of the file can hold");
  }
  for (std::uint32_t i = 0; i < alias_count; ++i) {
    std::string alias;
    std::string target;
    if (!in.read_string(alias) || !in.read_string(target)) {
      return fail(truncated("alias " + std::to_string(i)));
    }
    // An alias may not shadow a real variable. Its target is not checked here, and a repeated
    // alias keeps its first target because emplace does not overwrite.
    if (file.variables.contains(alias)) return fail("model.bin aliases the variable '" + alias + "'");
    file.aliases.emplace(std::move(alias), std::move(target));
  }
  return file;
}

// For a variable from parse_model_file, a scalar holds exactly one element whose byte size was
// matched to its dtype, so p has enough bytes in each case below.
Result<double, std::string> scalar_value(const RawVariable& variable, std::string_view name) {
  if (!variable.is_scalar()) return fail("'" + std::string(name) + "' is not a scalar");
  const auto* p = variable.data.data();
  switch (variable.dtype) {
    case DType::Int8: return static_cast<double>(static_cast<std::int8_t>(p[0]));
    case DType::Int16: {
      std::int16_t v;
      std::memcpy(&v, p, sizeof v);
      return static_cast<double>(v);
    }
    case DType::Int32: {
      std::int32_t v;
      std::memcpy(&v, p, sizeof v);
      return static_cast<double>(v);
    }
    case DType::Float32: {
      float v;
      std::memcpy(&v, p, sizeof v);
      return static_cast<double>(v);
    }
    case DType::Float16: case DType::BFloat16: {
      std::uint16_t v;
      std::memcpy(&v, p, sizeof v);
      if (variable.dtype == DType::Float16) return static_cast<double>(half_to_float(v));
      // bfloat16 is the top half of a float32, so moving its bits up by 16 rebuilds the float
      // exactly, e.g. 0x3f80 becomes 0x3f800000, which is 1.0.
      return static_cast<double>(std::bit_cast<float>(std::uint32_t{v} << 16));
    }
  }
  // Reached only for a dtype value outside the enumerators.
  return fail("'" + std::string(name) + "' has an unknown dtype");
}

// Rebuilds the float32 bit pattern field by field. The sign moves from bit 15 to bit 31, the 5-bit
// exponent is rebiased from 15 to 127, and the 10-bit mantissa is shifted left 13 to fill 23 bits.
// For example, 0x3c00 has exponent 15 and mantissa 0, which gives exponent 127 and 1.0.
float half_to_float(std::uint16_t bits) {
  const std::uint32_t sign = std::uint32_t{bits & 0x8000u} << 16;
  std::uint32_t exponent = (bits >> 10) & 0x1fu;
  std::uint32_t mantissa = bits & 0x3ffu;
  std::uint32_t out;
  if (exponent == 0) {
    if (mantissa == 0) {
      out = sign;
    } else {
      // A subnormal half becomes a normal float: shift until the leading one is implicit.
      exponent = 127 - 15 + 1;
      // For mantissa 0x001, the smallest subnormal, the loop shifts ten times until bit 10 is set.
      // That takes the exponent from 113 to 103, which is 2^-24, and the set bit is then masked
      // off as implicit.
      while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --exponent;
      }
      mantissa &= 0x3ffu;
      out = sign | (exponent << 23) | (mantissa << 13);
    }
  } else if (exponent == 0x1f) {
    // An all-ones exponent is infinity when the mantissa is zero and NaN otherwise, and the
    // mantissa bits carry the NaN payload across.
    out = sign | 0x7f800000u | (mantissa << 13);
  } else {
    out = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  return std::bit_cast<float>(out);
}

Result<std::vector<float>, std::string> widen_to_float(const RawVariable& variable, const RawVariable* scale,
                                                       std::string_view name) {
  // For a parsed variable the count cannot overflow and data holds exactly count times the dtype
  // width, which the memcpy and the indexed reads below rely on.
  const std::size_t count = static_cast<std::size_t>(variable.element_count());
  std::vector<float> out(count);
  const auto* p = variable.data.data();
  switch (variable.dtype) {
    case DType::Float32:
      std::memcpy(out.data(), p, count * sizeof(float));
      return out;
    case DType::Float16: case DType::BFloat16:
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * i, sizeof v);
        out[i] = variable.dtype == DType::Float16 ? half_to_float(v)
                                                  : std::bit_cast<float>(std::uint32_t{v} << 16);
      }
      return out;
    case DType::Int8: case DType::Int16: {
      if (scale == nullptr) return fail("'" + std::string(name) + "' is quantized but has no scale");
      // Rows come from the first dimension, or 1 for a scalar, so shape {4, 3} gives 4 rows of 3.
      // A zero first dimension gives no rows and an empty result.
      const std::size_t rows = variable.shape.empty() ? 1 : variable.shape[0];
      const std::size_t row_size = rows == 0 ? 0 : count / rows;
      const std::uint64_t scales = scale->element_count();
      // For 4 rows, a float32 scale with 1 or 4 values passes and one with 2 values fails.
      if (scale->dtype != DType::Float32 || (scales != 1 && scales != rows)) {
        return fail("'" + std::string(name) + "_scale' is not one float32 value or one per row");
      }
      std::vector<float> factors(static_cast<std::size_t>(scales));
      std::memcpy(factors.data(), scale->data.data(), factors.size() * sizeof(float));
      for (std::size_t r = 0; r < rows; ++r) {
        const float factor = factors[scales == 1 ? 0 : r];
        // Written as !(factor > 0) so that NaN fails too, along with zero, negatives and infinity;
        // the division below never uses such a factor.
        if (!(factor > 0.0f) || factor == std::numeric_limits<float>::infinity()) {
          return fail("'" + std::string(name) + "_scale' holds a value that is not a positive number");
        }
        for (std::size_t c = 0; c < row_size; ++c) {
          const std::size_t i = r * row_size + c;
          float q;
          if (variable.dtype == DType::Int8) {
            q = static_cast<float>(static_cast<std::int8_t>(p[i]));
          } else {
            std::int16_t v;
            std::memcpy(&v, p + 2 * i, sizeof v);
            q = static_cast<float>(v);
          }
          // Dequantizes by dividing by the row's factor, e.g. an int8 value 64 with factor 128
          // gives 0.5.
          out[i] = q / factor;
        }
      }
      return out;
    }
    // Int32 is not widened and falls through to the error below.
    case DType::Int32:
      break;
  }
  return fail("'" + std::string(name) + "' has the dtype " + std::string(dtype_name(variable.dtype)) +
              ", which is not a weight type");
}

}  // namespace yarno::integrations::local_translation
