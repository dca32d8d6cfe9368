/*
 * Opens SQLite databases, lends their connections to requests and bounds what a statement may do
 * on them. DataSources::Get turns a name into a DataSource, whose Acquire hands out a Lease; when
 * the lease ends, Release clears the per-request state and pools the connection. A caller has to
 * set readOnly before it prepares a statement, since Authorize works during preparation, and
 * deadline and clientSocket before it runs one, since Progress works during execution. Both
 * callbacks leave their reason in the Connection, in denied and interrupted.
 */
#include "datasource.h"

#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <set>
#include <string_view>

#include "fault.h"
#include "schema.h"

namespace korvane::appserver {
namespace {

std::string Upper(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::toupper(c); });
    return r;
}

// Supplies the wording for the message Authorize builds, as SQLite passes only a number. Codes
// without a case, such as SQLITE_CREATE_INDEX, share the general text.
const char* ActionName(int action) {
    switch (action) {
        case SQLITE_INSERT:
            return "INSERT";
        case SQLITE_UPDATE:
            return "UPDATE";
        case SQLITE_DELETE:
            return "DELETE";
        case SQLITE_ATTACH:
            return "ATTACH";
        case SQLITE_DETACH:
            return "DETACH";
        case SQLITE_PRAGMA:
            return "PRAGMA";
        case SQLITE_TRANSACTION:
            return "a transaction statement";
        case SQLITE_SAVEPOINT:
            return "SAVEPOINT";
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_TEMP_TABLE:
            return "CREATE TABLE";
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TEMP_TABLE:
            return "DROP TABLE";
        case SQLITE_ALTER_TABLE:
            return "ALTER TABLE";
        default:
            return "a statement that is not a query";
    }
}

// The functions a query may call: the module's own (nvl, sys_context, the rownum stand-in)
// and SQLite's ordinary scalar, date, aggregate, window and math functions. Anything else
// (fts3_tokenizer, the json and sqlite_ families, functions an extension might add) is refused.
bool AllowedFunction(std::string_view f) {
    // Entries are in lower case, so Authorize lowers a name before it asks. std::less<> lets count
    // take the string_view without building a string.
    static const std::set<std::string, std::less<>> allowed = {
        "nvl", "sys_context", "korvane_rownum",
        // scalar
        "abs", "char", "coalesce", "concat", "concat_ws", "format", "glob", "hex", "ifnull", "iif", "instr",
        "length", "like", "likelihood", "likely", "lower", "ltrim", "max", "min", "nullif", "octet_length",
        "printf", "quote", "random", "randomblob", "replace", "round", "rtrim", "sign", "soundex", "substr",
        "substring", "trim", "typeof", "unhex", "unicode", "unlikely", "upper", "zeroblob",
        // date and time
        "date", "time", "datetime", "julianday", "unixepoch", "strftime", "timediff", "current_date",
        "current_time", "current_timestamp",
        // aggregate
        "avg", "count", "group_concat", "string_agg", "sum", "total",
        // window
        "row_number", "rank", "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead",
        "first_value", "last_value", "nth_value",
        // math
        "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "ceil", "ceiling", "cos", "cosh",
        "degrees", "exp", "floor", "ln", "log", "log10", "log2", "mod", "pi", "pow", "power", "radians",
        "sin", "sinh", "sqrt", "tan", "tanh", "trunc"};
    return allowed.count(f) != 0;
}

// Read-only mode admits exactly what a query needs.
int Authorize(void* user, int action, const char* arg1, const char* arg2, const char*, const char*) {
    // SQLite calls this while it prepares a statement, for each access the statement needs. A
    // fresh or released connection passes everything until its borrower sets readOnly.
    auto* conn = static_cast<Connection*>(user);
    if (!conn->readOnly) return SQLITE_OK;
    auto deny = [&](std::string what) {
        // Only the first refusal is kept, so the message names what stopped the statement first.
        // SQLITE_DENY makes the whole prepare fail.
        if (conn->denied.empty()) conn->denied = std::move(what);
        return SQLITE_DENY;
    };
    switch (action) {
        case SQLITE_FUNCTION: {
            std::string f = arg2 ? arg2 : "";
            std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return std::tolower(c); });
            if (!AllowedFunction(f)) return deny("getData does not allow the function " + f);
            conn->functions.push_back(std::move(f));
            return SQLITE_OK;
        }
        case SQLITE_UPDATE:
            // Connecting a table-valued function (json_each, pragma_table_info, ...) first
            // reads its declaration, which the authorizer sees as an UPDATE of the schema table;
            // the read of the function's columns that follows names it.
            if (arg1 && sqlite3_stricmp(arg1, "sqlite_master") == 0) {
                conn->tableFunctionPending = true;
                return SQLITE_OK;
            }
            return deny(std::string("getData runs only a read-only query; the statement is UPDATE"));
        case SQLITE_READ:
            if (conn->tableFunctionPending && arg1 && sqlite3_stricmp(arg1, "sqlite_master") != 0)
                return deny(std::string("getData does not allow the table-valued function ") + arg1);
            return SQLITE_OK;
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        // An action without a case above is refused, so a code that a newer SQLite adds stays
        // closed until it is admitted here.
        default:
            return deny(std::string("getData runs only a read-only query; the statement is ") +
                        ActionName(action));
    }
}

std::atomic<bool> g_stopping{false};

// Runs every few thousand steps of a statement: stops it when the server stops, when it
// passes its deadline, or (looked at every 200 ms) when its client has closed the connection.
int Progress(void* user) {
    auto* conn = static_cast<Connection*>(user);
    // A nonzero return makes the running step fail with SQLITE_INTERRUPT. The stop flag is tested
    // ahead of the shortcut below, so it also ends statements that have neither a deadline nor a
    // client.
    if (g_stopping.load(std::memory_order_relaxed)) {
        conn->interrupted = "the server is stopping";
        return 1;
    }
    if (conn->clientSocket < 0 && conn->deadline == std::chrono::steady_clock::time_point::max()) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (now > conn->deadline) {
        conn->interrupted =
            "the query ran longer than the limit of " + std::to_string(conn->timeout.count()) + " seconds";
        return 1;
    }
    if (conn->clientSocket >= 0 && now - conn->lastPeek > std::chrono::milliseconds(200)) {
        conn->lastPeek = now;
        char c;
        // MSG_PEEK leaves a byte that has arrived for its real reader, and MSG_DONTWAIT returns at
        // once when there is none. 0 means the peer has closed its side; EAGAIN, EWOULDBLOCK and
        // EINTR tell nothing about the client, so the query goes on.
        ssize_t n = ::recv(conn->clientSocket, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            conn->interrupted = "the client closed the connection";
            return 1;
        }
    }
    return 0;
}

}  // namespace

void InterruptAllStatements() noexcept { g_stopping = true; }

int& CurrentRequestSocket() noexcept {
    // One variable per thread, so requests served at once do not see each other's socket. The
    // reference lets the caller assign it.
    thread_local int socket = -1;
    return socket;
}

// Accepts 1 to 64 characters. Dots and slashes fail, so an accepted name holds neither a path nor
// an extension: DW01 passes, ../DW01 and DW01.db do not.
bool IsValidSourceName(std::string_view name) noexcept {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

sqlite3* OpenDatabase(const std::filesystem::path& file, bool create, ConnectionContext* ctx) {
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's own locking of the connection, so two threads must not use one at the
    // same time. Leases and versionMutex_ see to that.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    // SQLite usually returns a handle even when the open fails. It holds the error text, so the
    // text is copied before the handle is closed; closing a null handle does nothing.
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw Fault("cannot open " + file.filename().string() + ": " + msg);
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_extended_result_codes(db, 1);
    // The two-argument fts3_tokenizer stores a pointer of the caller's; nothing here needs it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    try {
        char* err = nullptr;
        // Spills go to files, where the cap on temporary storage applies, not to the heap.
        // (Set before the temporary views: changing it drops the temporary schema.)
        sqlite3_exec(db, "PRAGMA temp_store = FILE", nullptr, nullptr, nullptr);
        if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "";
            sqlite3_free(err);
            throw Fault("cannot switch " + file.filename().string() + " to WAL: " + msg);
        }
        InstallCompatibility(db, ctx);
    } catch (const Fault&) {
        sqlite3_close(db);
        throw;
    } catch (const std::exception& e) {
        // Other exceptions become a Fault too, the type that callers such as Get catch. The handle
        // is closed here because the caller has not received it yet.
        sqlite3_close(db);
        throw Fault(e.what());
    }
    return db;
}

Connection::~Connection() {
    // close_v2 also accepts a connection with unfinalized statements and frees it once the last of
    // them is gone.
    if (db) sqlite3_close_v2(db);
}

Lease::~Lease() {
    // A lease that was moved from holds no connection and gives nothing back.
    if (conn_) source_->Release(std::move(conn_));
}

std::unique_ptr<Connection> DataSource::Open() {
    auto conn = std::make_unique<Connection>();
    // The schema name is set before OpenDatabase passes ctx to InstallCompatibility. The
    // Connection lives on the heap, so the pointers given to SQLite stay valid while the
    // unique_ptr moves between pool and lease. If opening throws, db is still null and the
    // destructor closes nothing.
    conn->ctx.schema = name_;
    conn->db = OpenDatabase(file_, false, &conn->ctx);
    sqlite3_set_authorizer(conn->db, Authorize, conn.get());
    sqlite3_progress_handler(conn->db, 4000, Progress, conn.get());
    sqlite3_limit(conn->db, SQLITE_LIMIT_LENGTH, limits_.maxValueBytes);
    return conn;
}

Lease DataSource::Acquire() {
    {
        // The lock covers the pool but not Open below, so a slow open holds up no other request.
        // The number of connections on lease has no limit here; only the idle ones are capped, in
        // Release.
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto conn = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(conn));
        }
    }
    return Lease(this, Open());
}

// This body runs before the members are destroyed, so the statement is finalized while watcher_
// still has its connection open.
DataSource::~DataSource() { sqlite3_finalize(versionStmt_); }

std::uint64_t DataSource::DataVersion() {
    std::lock_guard lock(versionMutex_);
    if (!watcher_) {
        // The watcher stays open because data_version values can be compared only when they come
        // from the same connection.
        watcher_ = Open();
        if (sqlite3_prepare_v2(watcher_->db, "PRAGMA data_version", -1, &versionStmt_, nullptr) != SQLITE_OK)
            throw Fault(std::string("cannot read the data version: ") + sqlite3_errmsg(watcher_->db));
    }
    std::uint64_t v = 0;
    if (sqlite3_step(versionStmt_) == SQLITE_ROW)
        v = static_cast<std::uint64_t>(sqlite3_column_int64(versionStmt_, 0));
    // Ends the read, so that the next call starts the statement afresh and sees the current
    // number.
    sqlite3_reset(versionStmt_);
    return v;
}

void DataSource::Release(std::unique_ptr<Connection> conn) {
    // The next borrower gets the connection as it is left here, so a new per-request field in
    // Connection needs its reset in this list.
    conn->readOnly = false;
    conn->denied.clear();
    conn->functions.clear();
    conn->tableFunctionPending = false;
    conn->deadline = std::chrono::steady_clock::time_point::max();
    conn->clientSocket = -1;
    conn->interrupted.clear();
    conn->ctx.rowsProduced = 0;
    std::lock_guard lock(mutex_);
    // With 64 idle connections already pooled, this one is closed when conn is destroyed.
    if (idle_.size() < 64) idle_.push_back(std::move(conn));
}

DataSource& DataSources::Get(std::string_view name) {
    if (!IsValidSourceName(name))
        throw Fault("invalid data source name '" + Echo(name) +
                    "': only letters, digits and underscores are allowed");
    std::string key = Upper(name);
    // Held to the end, the first open included, so two first requests cannot build the same source
    // twice. The returned reference stays valid, as the map owns each source by pointer and no
    // entry is removed.
    std::lock_guard lock(mutex_);
    if (auto it = sources_.find(key); it != sources_.end()) return *it->second;
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        std::string file = entry.path().filename().string();
        // For the key MAIN this takes both main.db and MAIN.DB. A file system that tells case
        // apart can hold both, hence the check for more than one. A folder that cannot be read
        // sets ec, gives an empty loop and ends as an unknown data source.
        if (Upper(file) == key + ".DB" && entry.is_regular_file(ec)) found.push_back(entry.path());
    }
    if (found.empty()) throw Fault("unknown data source '" + Echo(name) + "'");
    if (found.size() > 1)
        throw Fault("data source '" + std::string(name) + "' is ambiguous: " + found[0].filename().string() +
                    " and " + found[1].filename().string());
    auto& slot = sources_[key];
    slot = std::make_unique<DataSource>(key, found[0], limits_);
    try {
        Lease conn = slot->Acquire();
        AddKeyIndexes(conn.db());
    } catch (const Fault&) {
        // The first request reports a database that cannot be opened.
    }
    return *slot;
}

}  // namespace korvane::appserver
