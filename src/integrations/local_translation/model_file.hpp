#pragma once
// The reader of a CTranslate2 `model.bin`: a header (binary version, spec name, spec
// revision), the variables (name, rank, dimensions, dtype id, byte size, data) and the
// aliases, all little-endian. Every count, rank, dimension and byte size is checked against
// the rest of the file before it is used, so a damaged or hostile file is an error, never a
// crash or a large allocation. Pure: works on bytes already in memory.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace yarno::integrations::local_translation {

// The dtype ids of the format, in its fixed order.
enum class DType : std::uint8_t { Float32 = 0, Int8 = 1, Int16 = 2, Int32 = 3, Float16 = 4, BFloat16 = 5 };

std::size_t dtype_size(DType dtype);
std::string_view dtype_name(DType dtype);

// The binary versions this reader knows: 6 is the layout with config.json beside the file.
inline constexpr std::uint32_t kModelBinaryVersion = 6;
inline constexpr std::size_t kMaxModelFileBytes = std::size_t{3} << 30;
inline constexpr std::uint32_t kMaxVariables = 100000;
inline constexpr std::size_t kMaxRank = 4;

// One variable; `data` points into the bytes given to the reader.
struct RawVariable {
  std::vector<std::uint32_t> shape;
  DType dtype = DType::Float32;
  std::span<const std::uint8_t> data;

  std::uint64_t element_count() const;
  bool is_scalar() const { return shape.empty(); }
};

struct ModelFile {
  std::uint32_t binary_version = 0;
  std::string spec_name;
  std::uint32_t spec_revision = 0;
  std::map<std::string, RawVariable, std::less<>> variables;
  // Alias name -> the variable name it stands for.
  std::map<std::string, std::string, std::less<>> aliases;

  // The variable under `name`, following one alias; nullptr when neither exists.
  const RawVariable* find(std::string_view name) const;
};

// Parses the whole file. The error is a short English sentence naming what is wrong and
// where ("model.bin is truncated in variable 3 (its shape)").
Result<ModelFile, std::string> parse_model_file(std::span<const std::uint8_t> bytes);

// A scalar variable read as a number, whatever its integer or float dtype; an error when the
// variable is not a scalar.
Result<double, std::string> scalar_value(const RawVariable& variable, std::string_view name);

// The variable's values as float32: float16 and bfloat16 widened, int8 and int16 divided by
// the per-row (or single) `scale` as the converter quantized them. `scale` is required for
// the integer dtypes and must hold one value or one per row.
Result<std::vector<float>, std::string> widen_to_float(const RawVariable& variable,
                                                       const RawVariable* scale,
                                                       std::string_view name);

// IEEE half and bfloat16 to float.
float half_to_float(std::uint16_t bits);

}  // namespace yarno::integrations::local_translation
