/*
 * Runs the check and install flows on UpdateService's two slots. check classifies the install
 * location, builds an updater, asks it for a release, vets the download address, then stores the
 * pending update before publishing Available. install takes that pending update out, downloads
 * with per-chunk progress, installs, and ends at ReadyToRestart. Failures after the location test
 * become Unavailable with one of the fixed messages, and every path answers present(), a JSON
 * snapshot of the state with the current version and location.
 */
#include "updater/service.hpp"

#include <limits>

namespace yarno::updater {

namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Builds a fresh state, so any earlier version, notes or percent are dropped.
UpdateState unavailable(std::string_view message) {
  UpdateState state;
  state.phase = UpdatePhase::Unavailable;
  state.message = std::string(message);
  return state;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Clamps at the maximum instead of wrapping.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::string_view phase_name(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::Idle: return "idle";
    case UpdatePhase::Checking: return "checking";
    case UpdatePhase::UpToDate: return "upToDate";
    case UpdatePhase::Available: return "available";
    case UpdatePhase::Downloading: return "downloading";
    case UpdatePhase::ReadyToRestart: return "readyToRestart";
    case UpdatePhase::Unavailable: return "unavailable";
  }
  // Reached only for a value outside the listed enumerators.
  return "idle";
}

void UpdateService::write(UpdateState state) {
  std::lock_guard lock(state_lock_);
  update_state_ = std::move(state);
}

// Returns a copy, so callers use the state without holding the lock.
UpdateState UpdateService::read() const {
  std::lock_guard lock(state_lock_);
  return update_state_;
}

Json UpdateService::present() const {
  UpdateState state = read();
  // Without a location function the location shows as read-only.
  InstallLocation location = environment_.location ? environment_.location() : InstallLocation::ReadOnly;
  Json out = Json::object();
  out["phase"] = phase_name(state.phase);
  out["currentVersion"] = environment_.current_version;
  out["availableVersion"] = text_or_null(state.available_version);
  out["notes"] = text_or_null(state.notes);
  out["downloadedPercent"] = state.downloaded_percent ? Json(*state.downloaded_percent) : Json(nullptr);
  out["location"] = location_name(location);
  out["message"] = text_or_null(state.message);
  return out;
}

void UpdateService::offer(PendingUpdate pending) {
  std::lock_guard lock(pending_lock_);
  pending_update_ = std::move(pending);
}

std::optional<PendingUpdate> UpdateService::take_pending() {
  std::lock_guard lock(pending_lock_);
  std::optional<PendingUpdate> taken = std::move(pending_update_);
  // Reset after the move, since a moved-from optional stays engaged; a second install without a
  // new check finds nothing.
  pending_update_.reset();
  return taken;
}

// 512 of 2048 bytes gives 25; 3000 of 2048 gives 146, capped to 100. The multiply clamps instead
// of overflowing.
std::optional<std::uint8_t> download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  std::uint64_t scaled = downloaded > std::numeric_limits<std::uint64_t>::max() / 100
                             ? std::numeric_limits<std::uint64_t>::max()
                             : downloaded * 100;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, scaled / *total));
}

Json check(UpdateService& service) {
  const UpdateEnvironment& environment = service.environment();
  auto bundle = environment.bundle ? environment.bundle() : std::nullopt;
  InstallLocation location = environment.location ? environment.location() : InstallLocation::ReadOnly;
  if (location != InstallLocation::Updatable || !bundle) {
    // A location other than updatable, or no bundle, gives Unavailable with no message.
    service.write(UpdateState{UpdatePhase::Unavailable, {}, {}, {}, {}});
    return service.present();
  }
  service.write(UpdateState{UpdatePhase::Checking, {}, {}, {}, {}});
  // A missing factory is handled like a failed one.
  auto updater = environment.make_updater ? environment.make_updater(*bundle)
                                          : Result<std::shared_ptr<Updater>, std::string>(fail(std::string("none")));
  if (!updater.ok()) {
    service.write(unavailable(kCouldNotReach));
    return service.present();
  }
  auto answer = (*updater)->check();
  if (!answer.ok()) {
    service.write(unavailable(kCouldNotReach));
    return service.present();
  }
  if (std::holds_alternative<NoNewerRelease>(*answer)) {
    service.write(UpdateState{UpdatePhase::UpToDate, {}, {}, {}, {}});
    return service.present();
  }
  Release release = std::get<Release>(std::move(*answer));
  if (!artifact_url_is_trusted(release.url, environment.trusted_host)) {
    service.write(unavailable(kUnexpectedLocation));
    return service.present();
  }
  UpdateState offered;
  offered.phase = UpdatePhase::Available;
  offered.available_version = bounded(release.version, 32);
  offered.notes = bounded(release.notes, 2000);
  // The handle goes in first, so a client that sees available finds it.
  service.offer(PendingUpdate{std::move(updater).value(), std::move(release)});
  service.write(std::move(offered));
  return service.present();
}

Json install(UpdateService& service) {
  // Taking the pending release first means a second concurrent install finds the slot empty and
  // only presents.
  auto pending = service.take_pending();
  if (!pending) return service.present();
  std::optional<std::string> version = bounded(pending->release.version, 32);
  service.write(UpdateState{UpdatePhase::Downloading, version, {}, std::uint8_t{0}, {}});
  std::uint64_t downloaded = 0;
  auto archive = pending->updater->download(
      pending->release, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        downloaded = saturating_add(downloaded, length);
        // Written only when a percent is known, so with no total the shown percent stays 0 until
        // the end.
        if (auto percent = download_percent(downloaded, total))
          service.write(UpdateState{UpdatePhase::Downloading, version, {}, *percent, {}});
      });
  if (!archive.ok()) {
    service.write(unavailable(kCouldNotDownload));
    return service.present();
  }
  if (!pending->updater->install(**archive).ok()) {
    service.write(unavailable(kCouldNotReplace));
    return service.present();
  }
  // The whole state is replaced, so the notes shown during Available are cleared.
  service.write(UpdateState{UpdatePhase::ReadyToRestart, version, {}, std::uint8_t{100}, {}});
  return service.present();
}

}  // namespace yarno::updater
