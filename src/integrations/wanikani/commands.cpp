#include "integrations/wanikani/commands.hpp"

namespace yarno::integrations::wanikani::commands {

Json connection_json(const WaniKaniConnection& connection) { return Json{{"connected", connection.connected}}; }

std::string public_sync_error(const AppError& error) {
  switch (error.variant()) {
    case AppError::Database:
    case AppError::UnsupportedDatabaseVersion:
      return "WANIKANI_SYNC_LOCAL_DATA:Yarno could not update its local WaniKani data. Restart Yarno and try "
             "syncing again; your saved reviews are unchanged.";
    case AppError::Busy:
      return "WANIKANI_SYNC_BUSY:Another review or sync action is still finishing. Wait a moment, then sync again.";
    case AppError::CredentialServiceUnavailable:
      return "WANIKANI_SYNC_CREDENTIAL:Yarno could not read the saved WaniKani connection. Restart Yarno and try "
             "again; if it continues, reconnect in Settings.";
    case AppError::InvalidToken:
    case AppError::WaniKaniAuthorizationFailed:
      return "WANIKANI_SYNC_AUTHORIZATION:WaniKani did not accept the saved connection. Reconnect in Settings, "
             "then sync again.";
    case AppError::ProviderUnavailable:
      return "WANIKANI_SYNC_DATA:WaniKani returned data Yarno could not safely use. Your saved reviews are "
             "unchanged; update Yarno or try syncing again.";
    case AppError::WaniKaniRateLimited:
      return "WANIKANI_SYNC_RATE_LIMITED:WaniKani asked Yarno to wait. Keep your saved reviews and try syncing "
             "again in a few minutes.";
    case AppError::WaniKaniSyncUnavailable:
      return "WANIKANI_SYNC_UNAVAILABLE:Yarno could not reach WaniKani. Check your connection and try syncing "
             "again; your saved reviews are unchanged.";
    default:
      return public_error(error);
  }
}

}  // namespace yarno::integrations::wanikani::commands
