// The credential vault on the Secret Service through libsecret's synchronous calls. Each call
// addresses the item anew by schema and attributes; nothing is cached between calls. The
// secret travels as bytes (the binary calls), so what is read back is exactly what was
// written; a stored secret that is not UTF-8 is treated as a failure of the keyring.

#include <libsecret/secret.h>

#include "core/text.hpp"
#include "integrations/wanikani/credentials.hpp"

namespace yarno::integrations::wanikani::credentials {

namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.yarno.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The two attributes that find the item. The table borrows the vault's texts.
struct Attributes {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  Attributes(const std::string& service, const std::string& account) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

// Any error of the Secret Service (no session bus, no service, a locked or missing default
// collection, a refused prompt) is one outcome for our callers. Its message is not logged:
// nothing about a secret leaves the vault.
bool failed(GError* error) {
  if (error == nullptr) return false;
  g_error_free(error);
  return true;
}

}  // namespace

Result<std::optional<std::string>> PlatformCredentialVault::load() {
  Attributes attributes(service_, account_);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookupv_binary_sync(credential_schema(), attributes.table, nullptr, &error);
  if (failed(error)) {
    if (value != nullptr) secret_value_unref(value);
    return AppError::CredentialServiceUnavailable;
  }
  if (value == nullptr) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  secret_value_unref(value);
  if (!text::is_valid_utf8(secret)) return AppError::CredentialServiceUnavailable;
  return std::optional<std::string>(std::move(secret));
}

Status PlatformCredentialVault::save(const std::string& secret) {
  Attributes attributes(service_, account_);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string label = "Yarno " + account_;
  GError* error = nullptr;
  gboolean stored = secret_password_storev_binary_sync(credential_schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                       label.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  if (failed(error) || !stored) return AppError::CredentialServiceUnavailable;
  return {};
}

Status PlatformCredentialVault::remove() {
  Attributes attributes(service_, account_);
  GError* error = nullptr;
  // FALSE without an error means nothing matched: the secret is gone either way.
  secret_password_clearv_sync(credential_schema(), attributes.table, nullptr, &error);
  if (failed(error)) return AppError::CredentialServiceUnavailable;
  return {};
}

}  // namespace yarno::integrations::wanikani::credentials
