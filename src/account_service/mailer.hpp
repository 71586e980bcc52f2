#pragma once
// Confirmation e-mails. The real mailer speaks SMTP through libcurl with TLS required
// (smtps://, or smtp:// with STARTTLS); tests and local mode use others.

#include <memory>
#include <string>

#include "account_service/config.hpp"
#include "core/result.hpp"

namespace yarno::account_service {

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Blocking; call it from the worker pool. Fails when the relay does not take the message.
  virtual Result<void, std::string> send_confirmation(const std::string& to, const std::string& link) = 0;
};

std::unique_ptr<Mailer> make_smtp_mailer(const ServiceConfig& config);
// Sends nothing and refuses: for a service that never mails (local mode confirms at once).
std::unique_ptr<Mailer> make_no_mailer();

// The message as sent, headers and body, with CRLF line ends.
std::string confirmation_message(const std::string& from, const std::string& to, const std::string& link);

}  // namespace yarno::account_service
