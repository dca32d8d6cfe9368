/*
 * Carries out the service operations on SQLite connections leased from a data source. Each
 * operation looks up its source and holds a lease while it uses the connection. GetData can answer
 * from the shared result cache without a lease, UpdateData unpacks its packet and hands the change
 * to ApplyDelta, and GetAutoProduceID keeps its counter in a transaction of its own. Statements
 * prepared here live in Stmt and are declared after the lease, so they are finalized before it
 * ends.
 */
#include "services.h"

#include <sqlite3.h>

#include <memory>

#include "fault.h"
#include "packing.h"
#include "query.h"
#include "update.h"

namespace korvane::appserver {
namespace {

struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

Stmt Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    // A failed prepare leaves raw null, so throwing here leaks no statement.
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw Fault(std::string("SQL error: ") + sqlite3_errmsg(db));
    return Stmt(raw);
}

void BindText(sqlite3_stmt* st, int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call; the
    // explicit length means it needs no NUL terminator.
    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::shared_ptr<const std::string> Services::GetData(std::string_view source, std::string_view sql) {
    DataSource& ds = sources_.Get(source);
    const bool caching = settings_.resultCacheBytes > 0;
    std::string key;
    std::uint64_t version = 0;
    if (caching) {
        // The NUL keeps the parts apart: source A with SQL BC and source AB with SQL C would
        // otherwise share a key.
        key = ds.name() + '\0' + std::string(sql);
        version = ds.DataVersion();  // before the query: a later commit makes the entry stale
        if (auto hit = cache_.Find(key, version)) return hit;
    }
    Lease conn = ds.Acquire();
    conn->timeout = settings_.queryTimeout;
    // The deadline starts once the lease is held, so waiting for a connection does not use up
    // query time.
    conn->deadline = std::chrono::steady_clock::now() + settings_.queryTimeout;
    conn->clientSocket = CurrentRequestSocket();
    bool cacheable = false;
    std::shared_ptr<const std::string> result;
    try {
        result = std::make_shared<const std::string>(
            EncodeResult(QueryPacket(*conn, sql, &cacheable, settings_.maxResultBytes), settings_.plain));
    } catch (const dataset::DatasetError& e) {
        throw Fault(std::string("getData: the result cannot be written as a data packet: ") + e.what());
    }
    if (caching && cacheable) cache_.Store(key, version, result);
    return result;
}

void Services::UpdateData(std::string_view source, std::string_view table, std::string_view keys,
                          std::string_view packet) {
    DataSource& ds = sources_.Get(source);
    std::string xml;
    try {
        // Unpacked before the lease is taken, so a bad packet never occupies a connection. An
        // empty packet reaches ApplyDelta as empty XML.
        if (!packet.empty()) xml = Unpack(packet, settings_.maxRequestBytes);
    } catch (const PackingError& e) {
        throw Fault(std::string("updateData: ") + e.what());
    }
    Lease conn = ds.Acquire();
    ApplyDelta(*conn, table, keys, xml);
}

std::int32_t Services::GetAutoProduceID(std::string_view source, std::string_view key, std::string_view field,
                                        std::int32_t start, std::int32_t step) {
    if (step <= 0) throw Fault("getAutoProduceID: the step must be at least 1, not " + std::to_string(step));
    Lease conn = sources_.Get(source).Acquire();
    sqlite3* db = conn.db();
    // IMMEDIATE takes the write lock before the read, so two callers cannot both see the same
    // last_value. It stands outside the try because a failed BEGIN leaves nothing to roll back.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Fault(std::string("getAutoProduceID: ") + sqlite3_errmsg(db));
    try {
        Stmt read = Prepare(
            db, "SELECT last_value FROM appserver_counter WHERE counter_key = ?1 AND counter_field = ?2");
        BindText(read.get(), 1, key);
        BindText(read.get(), 2, field);
        long long next = start;
        bool exists = false;
        int rc = sqlite3_step(read.get());
        if (rc == SQLITE_ROW) {
            exists = true;
            // With last_value 10 and step 5 the result is 15 when start is 1, but 100 when start
            // is 100. A new counter begins at start itself.
            next = std::max<long long>(sqlite3_column_int64(read.get(), 0) + step, start);
        } else if (rc != SQLITE_DONE) {
            throw Fault(std::string("getAutoProduceID: ") + sqlite3_errmsg(db));
        }
        // The sum is 64-bit, so 2147483640 plus step 10 gives 2147483650 and is refused here
        // instead of wrapping; the rollback keeps the stored value.
        if (next > INT32_MAX)
            throw Fault("getAutoProduceID: the counter " + std::string(key) + "/" + std::string(field) +
                        " has run out of 32-bit numbers");
        Stmt write = Prepare(
            db,
            exists
                ? "UPDATE appserver_counter SET last_value = ?3 WHERE counter_key = ?1 AND counter_field = ?2"
                : "INSERT INTO appserver_counter (counter_key, counter_field, last_value) VALUES (?1, ?2, "
                  "?3)");
        BindText(write.get(), 1, key);
        BindText(write.get(), 2, field);
        sqlite3_bind_int64(write.get(), 3, next);
        if (sqlite3_step(write.get()) != SQLITE_DONE)
            throw Fault(std::string("getAutoProduceID: ") + sqlite3_errmsg(db));
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Fault(std::string("getAutoProduceID: ") + sqlite3_errmsg(db));
        return static_cast<std::int32_t>(next);
    } catch (...) {
        // Unwinding has already finalized both statements, and the lease outside the try still
        // holds the connection.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::string Services::GetProcessid(std::string_view unit, std::string_view flowid) {
    Lease conn = sources_.Get("MAIN").Acquire();
    Stmt st = Prepare(
        conn.db(),
        "SELECT w.processid FROM wf_workflow w WHERE w.flowid = ?1 AND EXISTS "
        "(SELECT 1 FROM xtywdjflow f WHERE f.flowid = w.flowid AND (f.DWDH = ?2 OR f.DWDH = 'MAIN'))");
    BindText(st.get(), 1, flowid);
    BindText(st.get(), 2, unit);
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
        // The text belongs to the statement, so it is copied into the returned string before st is
        // finalized; a NULL column gives an empty string.
        return p ? p : "";
    }
    if (rc != SQLITE_DONE) throw Fault(std::string("getProcessid: ") + sqlite3_errmsg(conn.db()));
    return "";
}

}  // namespace korvane::appserver
