#pragma once
// The desktop's windows for outside pages (the AniList sign-in). Each is isolated from the
// app: an ephemeral web context and data store of its own, no script message handler, no app
// scheme, no automation, no user scripts, and no new windows. Certificates are checked against
// the system trust store; a test build may add one certificate for its test hosts only.

#include <memory>
#include <string>
#include <vector>

#include "app/window_host.hpp"

namespace yarno::app::gtk {

struct TrustedTestCertificate {
  std::string pem_file;             // the server certificate the test hosts present
  std::vector<std::string> hosts;   // the hosts it is accepted for
};

// Every window call runs on the main thread through `post`; the label registry answers at once
// from any thread.
std::shared_ptr<WindowHost> make_window_host(std::vector<TrustedTestCertificate> test_certificates = {});

}  // namespace yarno::app::gtk
