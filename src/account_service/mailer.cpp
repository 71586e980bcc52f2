/*
 * Sends account confirmation e-mails. SmtpMailer keeps copies of the relay settings from the
 * configuration. On each send it builds the text with confirmation_message and uploads it through
 * a fresh libcurl easy handle, with read_payload feeding the body from a Payload. NoMailer refuses
 * every send.
 */
#include "account_service/mailer.hpp"

#include <curl/curl.h>

#include <cstring>

namespace yarno::account_service {

namespace {

struct Payload {
  std::string text;
  std::size_t offset = 0;
};

// Copies as much of the remaining text as fits in libcurl's buffer and moves offset forward.
// Returning 0 once everything is sent ends the upload.
std::size_t read_payload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* payload = static_cast<Payload*>(user);
  std::size_t n = std::min(size * count, payload->text.size() - payload->offset);
  std::memcpy(buffer, payload->text.data() + payload->offset, n);
  payload->offset += n;
  return n;
}

class SmtpMailer final : public Mailer {
 public:
  explicit SmtpMailer(const ServiceConfig& config)
      : url_(config.smtp_url), user_(config.smtp_user), password_(config.smtp_password), from_(config.mail_from) {}

  Result<void, std::string> send_confirmation(const std::string& to, const std::string& link) override {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return fail(std::string("curl unavailable"));
    Payload payload{confirmation_message(from_, to, link)};
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + to + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // Credentials are sent only when a user name is configured.
    if (!user_.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
    }
    // The envelope sender, in angle brackets like the recipient.
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + from_ + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_payload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // Keeps libcurl from using signals for its timeout, which matters when sends run on several
    // worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    CURLcode code = curl_easy_perform(curl);
    // The recipient list and the handle are freed whether the send succeeded or failed.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) return fail(std::string(curl_easy_strerror(code)));
    return {};
  }

 private:
  std::string url_, user_, password_, from_;
};

class NoMailer final : public Mailer {
 public:
  Result<void, std::string> send_confirmation(const std::string&, const std::string&) override {
    return fail(std::string("no mail relay configured"));
  }
};

}  // namespace

std::unique_ptr<Mailer> make_smtp_mailer(const ServiceConfig& config) { return std::make_unique<SmtpMailer>(config); }
std::unique_ptr<Mailer> make_no_mailer() { return std::make_unique<NoMailer>(); }

// The link is placed in the body as given. Every line, headers included, ends in CRLF, with an
// empty line between the headers and the body.
std::string confirmation_message(const std::string& from, const std::string& to, const std::string& link) {
  // The address was checked to hold no line break or control character before it got here.
  return "From: Yarno <" + from + ">\r\n" + "To: <" + to + ">\r\n" +
         "Subject: Confirm your Yarno account\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n"
         "Open this link to confirm your Yarno account:\r\n\r\n" +
         link +
         "\r\n\r\nThen return to Yarno: it signs you in by itself.\r\n"
         "If you did not ask for an account, ignore this message.\r\n";
}

}  // namespace yarno::account_service
