#pragma once
// Data sources: DIR/<NAME>.db, found without regard to case. Each keeps a small pool of
// SQLite connections (WAL, busy time-out, the compatibility functions and views), so that
// concurrent requests run at once and a connection is set up only once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sqlfuncs.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvane::appserver {

class DataSource;

// One open connection. While `readOnly` is set, the authorizer refuses every action but
// reading, so that a statement that would write (or attach, or change settings) fails to
// prepare; `denied` then says what was refused (the whole message).
struct Connection {
    sqlite3* db = nullptr;
    ConnectionContext ctx;
    bool readOnly = false;
    std::string denied;
    std::vector<std::string> functions;  // functions a read-only statement calls (lower case)
    bool tableFunctionPending = false;   // a table-valued function is being connected
    // Bounds of the running statement: past the deadline, or once the client's socket is
    // closed, it is interrupted and `interrupted` says why. Reset when the lease ends.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::chrono::seconds timeout{0};
    int clientSocket = -1;
    std::chrono::steady_clock::time_point lastPeek;
    std::string interrupted;
    ~Connection();
};

// Limits set on every connection.
struct ConnectionLimits {
    int maxValueBytes = 64 << 20;  // longest text or blob a statement may make
};

// From now on every running and future statement is interrupted (the server is stopping).
void InterruptAllStatements() noexcept;

// The socket of the request this thread serves, -1 when none; set by the HTTP front, read
// by getData to stop a query whose client has gone.
int& CurrentRequestSocket() noexcept;

// A connection borrowed from its pool for the length of one request.
class Lease {
public:
    Lease(DataSource* source, std::unique_ptr<Connection> conn) : source_(source), conn_(std::move(conn)) {}
    ~Lease();
    Lease(Lease&&) = default;
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }
    sqlite3* db() const { return conn_->db; }

private:
    DataSource* source_;
    std::unique_ptr<Connection> conn_;
};

class DataSource {
public:
    DataSource(std::string name, std::filesystem::path file, ConnectionLimits limits = {})
        : name_(std::move(name)), file_(std::move(file)), limits_(limits) {}
    ~DataSource();
    const std::string& name() const noexcept { return name_; }  // upper case
    const std::filesystem::path& file() const noexcept { return file_; }
    Lease Acquire();
    // Changes whenever anyone commits to the database (read on a connection that never
    // writes, so that its own commits cannot hide).
    std::uint64_t DataVersion();

private:
    friend class Lease;
    void Release(std::unique_ptr<Connection> conn);
    std::unique_ptr<Connection> Open();

    std::string name_;
    std::filesystem::path file_;
    ConnectionLimits limits_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::mutex versionMutex_;
    std::unique_ptr<Connection> watcher_;
    sqlite3_stmt* versionStmt_ = nullptr;
};

class DataSources {
public:
    explicit DataSources(std::filesystem::path dir, ConnectionLimits limits = {})
        : dir_(std::move(dir)), limits_(limits) {}
    // The data source of that name; a Fault when the name is not plain letters, digits and
    // underscores, or names no database in the folder.
    DataSource& Get(std::string_view name);
    const std::filesystem::path& dir() const noexcept { return dir_; }

private:
    std::filesystem::path dir_;
    ConnectionLimits limits_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<DataSource>> sources_;
};

// Opens a database file with the server's settings (creating it when asked) and installs
// the compatibility layer on it.
sqlite3* OpenDatabase(const std::filesystem::path& file, bool create, ConnectionContext* ctx);

// True when the name is a usable data-source name.
bool IsValidSourceName(std::string_view name) noexcept;

}  // namespace korvane::appserver
