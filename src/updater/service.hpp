#pragma once
// The update service: one per process, beside the application state. It records where the
// update stands (replaced as a whole under its own lock) and the release the last check
// offered (under a second lock). The two locks are never held together, nor across a
// request or file work. The phase only moves forward within a process.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "updater/location.hpp"
#include "updater/release.hpp"
#include "updater/updater.hpp"

namespace yarno::updater {

enum class UpdatePhase { Idle, Checking, UpToDate, Available, Downloading, ReadyToRestart, Unavailable };
std::string_view phase_name(UpdatePhase phase);

struct UpdateState {
  UpdatePhase phase = UpdatePhase::Idle;
  std::optional<std::string> available_version;  // at most 32 characters
  std::optional<std::string> notes;              // at most 2000 characters
  std::optional<std::uint8_t> downloaded_percent;
  std::optional<std::string> message;            // only in phase unavailable
};

inline constexpr std::string_view kCouldNotReach = "Yarno could not reach the update service.";
inline constexpr std::string_view kUnexpectedLocation = "Yarno rejected an update from an unexpected location.";
inline constexpr std::string_view kCouldNotDownload = "Yarno could not download the update.";
inline constexpr std::string_view kCouldNotReplace = "Yarno could not replace the installed application.";

// The release offered by the last trusted check, with the updater that found it.
struct PendingUpdate {
  std::shared_ptr<Updater> updater;
  Release release;
};

// What the service reads of the world, fixed at setup.
struct UpdateEnvironment {
  std::string current_version;
  std::function<InstallLocation()> location = current_install_location;
  std::function<std::optional<std::filesystem::path>()> bundle = current_bundle;
  // Builds the updater for the bundle (step one of every check).
  std::function<Result<std::shared_ptr<Updater>, std::string>(const std::filesystem::path& bundle)> make_updater;
  std::string trusted_host;
};

class UpdateService {
 public:
  explicit UpdateService(UpdateEnvironment environment) : environment_(std::move(environment)) {}

  // Replaces the whole state under the state lock.
  void write(UpdateState state);
  UpdateState read() const;
  // The presentation: phase, currentVersion, availableVersion, notes, downloadedPercent,
  // location, message (every key always written). Computes the location on first use.
  Json present() const;

  // Puts a release in the pending slot (dropping one already there).
  void offer(PendingUpdate pending);
  // Takes the pending release out, leaving the slot empty.
  std::optional<PendingUpdate> take_pending();

  const UpdateEnvironment& environment() const { return environment_; }

 private:
  UpdateEnvironment environment_;
  mutable std::mutex state_lock_;
  UpdateState update_state_;  // under state_lock_
  std::mutex pending_lock_;
  std::optional<PendingUpdate> pending_update_;  // under pending_lock_
};

// The check, once per process start: never fails towards its caller; every outcome is a
// phase. Answers the presentation. Blocking (a request); call it from the pool.
Json check(UpdateService& service);

// Downloads, verifies and installs the pending release, writing progress per chunk; with
// nothing pending answers the presentation unchanged. Blocking; call it from the pool.
Json install(UpdateService& service);

// The percentage after `downloaded` of `total` bytes: none without a total or with 0.
std::optional<std::uint8_t> download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

}  // namespace yarno::updater
