/*
 * Checks a provider media id byte by byte: its length must be 1 to 128, and any byte outside
 * printable ASCII is refused, tab and non-ASCII bytes included.
 */
#include "integrations/anime/provider_media_id.hpp"

namespace yarno::integrations::anime {

Result<ProviderMediaId> ProviderMediaId::create(std::string_view text) {
  if (text.empty() || text.size() > 128) return AppError::ProviderUnavailable;
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return AppError::ProviderUnavailable;
  return ProviderMediaId(std::string(text));
}

}  // namespace yarno::integrations::anime
