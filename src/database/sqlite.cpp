/*
 * Wraps one SQLite handle in three RAII types and turns each SQLite failure into an AppError
 * through error_of. Connection opens the handle through open_with, which applies one set of
 * options, and closes it on destruction. Statement objects come only from Connection::prepare.
 * They keep the statement and a borrowed copy of the handle, so a Connection must outlive its
 * Statements and Transactions. Transaction runs BEGIN on a Connection and issues ROLLBACK unless
 * commit ran first.
 */
#include "database/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace yarno::database {

namespace {
// With a handle, the extended code and that handle's message are used. Without one, only the
// static text for the plain code is available.
AppError error_of(sqlite3* db, int code) {
  return AppError::database(db ? sqlite3_extended_errcode(db) : code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}
}  // namespace

// Taking the statement and leaving null behind keeps the source's destructor from finalizing it.
// db_ is only borrowed, so it is copied.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}

// The statement this object already holds is finalized first, or it would leak when replaced.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Status Statement::check(int code) const {
  if (code == SQLITE_OK) return {};
  return error_of(db_, code);
}

// Binds pass SQLITE_TRANSIENT, so SQLite copies text and blobs and the caller's buffer may go away
// right after the call.
Status Statement::bind(int index, std::nullptr_t) { return check(sqlite3_bind_null(stmt_, index)); }
Status Statement::bind(int index, std::int64_t value) { return check(sqlite3_bind_int64(stmt_, index, value)); }
Status Statement::bind(int index, double value) { return check(sqlite3_bind_double(stmt_, index, value)); }
Status Statement::bind(int index, std::string_view text) {
  return check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind_blob(int index, std::string_view bytes) {
  return check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

// Any code other than ROW or DONE is a failure and comes back as an error.
Result<bool> Statement::step() {
  int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return error_of(db_, code);
}

// SQLITE_DONE serves as the error code for "no rows". On success the statement stays on the row,
// so the column getters can read it.
Status Statement::step_row() {
  YARNO_TRY_ASSIGN(bool row, step());
  if (!row) return AppError::database(SQLITE_DONE, "query returned no rows");
  return {};
}

// Rows are stepped past and dropped. The first failing step ends the loop with its error.
Status Statement::run() {
  for (;;) {
    YARNO_TRY_ASSIGN(bool row, step());
    if (!row) return {};
  }
}

// sqlite3_reset returns the last step's error again, so its result is ignored. Clearing sets every
// parameter back to NULL, so a reused statement must be bound again in full.
Status Statement::reset() {
  sqlite3_reset(stmt_);
  return check(sqlite3_clear_bindings(stmt_));
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

// Only the INTEGER storage class passes. A REAL, or a TEXT such as "5", fails with SQLITE_MISMATCH
// instead of being converted.
Result<std::int64_t> Statement::column_int(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return AppError::database(SQLITE_MISMATCH, "column type");
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<std::int64_t>> Statement::column_optional_int(int index) const {
  if (column_is_null(index)) return std::optional<std::int64_t>{};
  YARNO_TRY_ASSIGN(auto value, column_int(index));
  return std::optional<std::int64_t>(value);
}

// An INTEGER column is accepted and widened, so a stored 3 reads as 3.0.
Result<double> Statement::column_double(int index) const {
  int type = sqlite3_column_type(stmt_, index);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return AppError::database(SQLITE_MISMATCH, "column type");
  return sqlite3_column_double(stmt_, index);
}

// The text is read before its length, the order SQLite needs for column_bytes to match. The length
// keeps embedded NUL bytes, and a null pointer gives an empty string.
Result<std::string> Statement::column_text(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return AppError::database(SQLITE_MISMATCH, "column type");
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return std::string(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
  if (column_is_null(index)) return std::optional<std::string>{};
  YARNO_TRY_ASSIGN(auto value, column_text(index));
  return std::optional<std::string>(std::move(value));
}

// TEXT passes as well, as raw bytes. A zero-length blob comes back as a null pointer, which this
// turns into an empty string.
Result<std::string> Statement::column_blob(int index) const {
  int type = sqlite3_column_type(stmt_, index);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return AppError::database(SQLITE_MISMATCH, "column type");
  auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  return std::string(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

namespace {
constexpr int kBusyTimeoutMs = 5000;

// make is a plain function pointer, so capture-free lambdas in Connection's own members can reach
// its private constructor. NOMUTEX opens the handle in multi-thread mode, so two threads must not
// use one Connection at the same time.
Result<std::unique_ptr<Connection>> open_with(const std::string& name, int flags,
                                              std::unique_ptr<Connection> (*make)(sqlite3*)) {
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // The error is built before sqlite3_close because its message lives in the handle.
  if (code != SQLITE_OK) {
    AppError error = error_of(db, code);
    sqlite3_close(db);
    return error;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return make(db);
}
}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& path) {
  return open_with(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                   [](sqlite3* db) { return std::unique_ptr<Connection>(new Connection(db)); });
}

// A ":memory:" database belongs to this connection alone and is gone once it closes.
Result<std::unique_ptr<Connection>> Connection::open_in_memory() {
  return open_with(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                   [](sqlite3* db) { return std::unique_ptr<Connection>(new Connection(db)); });
}

// CREATE is not set, so a missing file fails instead of being created.
Result<std::unique_ptr<Connection>> Connection::open_read_only(const std::filesystem::path& path) {
  return open_with(path.string(), SQLITE_OPEN_READONLY,
                   [](sqlite3* db) { return std::unique_ptr<Connection>(new Connection(db)); });
}

// The _v2 close leaves the handle open until every statement still live has been finalized.
Connection::~Connection() { sqlite3_close_v2(db_); }

// The size is passed, so sql needs no NUL terminator. Only its first statement is compiled and any
// text after it is ignored.
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (code != SQLITE_OK) return error_of(db_, code);
  return Statement(stmt, db_);
}

// sqlite3_exec needs NUL-terminated text, hence the copy. The message it allocates is turned into
// the error first and then released with sqlite3_free.
Status Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    AppError error = AppError::database(sqlite3_extended_errcode(db_), message ? message : "");
    sqlite3_free(message);
    return error;
  }
  return {};
}

// This counts the rows of the latest INSERT, UPDATE or DELETE, and execute returns it as its
// result.
int Connection::changes() const { return sqlite3_changes(db_); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
// Autocommit is off only while a BEGIN is open on this handle.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
AppError Connection::last_error() const { return error_of(db_, SQLITE_ERROR); }

Result<Transaction> Transaction::begin(Connection& connection) {
  YARNO_TRY(connection.exec("BEGIN DEFERRED"));
  return Transaction(&connection);
}

// IMMEDIATE takes the write lock at BEGIN, so waiting on another writer, for up to the busy
// timeout, happens here and not at the first write.
Result<Transaction> Transaction::begin_immediate(Connection& connection) {
  YARNO_TRY(connection.exec("BEGIN IMMEDIATE"));
  return Transaction(&connection);
}

// Moving leaves the source null, so only one object can roll back or commit.
Transaction::Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}

// in_transaction is checked because SQLite can end a transaction by itself after some errors. A
// destructor cannot report a failed ROLLBACK, so its result is dropped.
Transaction::~Transaction() {
  if (connection_ && connection_->in_transaction()) (void)connection_->exec("ROLLBACK");
}

// The pointer is cleared first, so a second commit fails and the destructor does nothing. A COMMIT
// that fails but leaves the transaction open, such as on SQLITE_BUSY, is rolled back here.
Status Transaction::commit() {
  Connection* connection = std::exchange(connection_, nullptr);
  if (!connection) return AppError::database(0, "transaction already finished");
  Status status = connection->exec("COMMIT");
  if (!status.ok() && connection->in_transaction()) (void)connection->exec("ROLLBACK");
  return status;
}

}  // namespace yarno::database
