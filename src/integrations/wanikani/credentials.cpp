#include "integrations/wanikani/credentials.hpp"

namespace yarno::integrations::wanikani::credentials {

Status validate_token(std::string_view token) {
  if (token.size() < kMinTokenBytes || token.size() > kMaxTokenBytes) return AppError::InvalidToken;
  for (char c : token) {
    auto byte = static_cast<unsigned char>(c);
    // Below 0x21 are the control characters and the blank, 0x7F is DEL, above it is not
    // ASCII. A control character could not travel in the Authorization header, and a NUL
    // would cut the C strings that libcurl and libsecret take.
    if (byte < 0x21 || byte > 0x7e) return AppError::InvalidToken;
  }
  return {};
}

}  // namespace yarno::integrations::wanikani::credentials
