#include "integrations/mpv/atomic_file.hpp"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "core/uuid.hpp"

namespace yarno::integrations::mpv {

bool write_file_replacing(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temporary = target;
  temporary += "." + new_uid_v4() + std::string(kTemporarySuffix);
  std::error_code ignored;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace yarno::integrations::mpv
