/*
 * Applies a client's packet of changed rows to one table in a single transaction, so that either
 * the whole packet takes effect or nothing does. ApplyDelta first resolves the table, columns and
 * keys against the schema, because the SQL text is built from those names, then reads the packet
 * completely, and only then begins the transaction and passes the rows to an Applier by their
 * state. The Applier finds a row by its old values, and a change or deletion that does not hit
 * exactly one row throws a Fault, which ends in a rollback.
 */
#include "update.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "fault.h"
#include "platform/dataset/dataset.h"
#include "query.h"

namespace korvane::appserver {
namespace {

using dataset::FieldDef;
using dataset::FieldType;
using dataset::Value;

// Finalizes the statement on every way out of a scope, including a thrown Fault.
struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

std::string Upper(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::toupper(c); });
    return r;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// Table and column names cannot be bound as parameters, so they enter the SQL text quoted, with
// inner quotes doubled: a"b becomes "a""b".
std::string Quote(const std::string& ident) {
    std::string q = "\"";
    for (char c : ident) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

Stmt Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    // On failure SQLite leaves raw null, so there is nothing to finalize before throwing.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw Fault(std::string("SQL error: ") + sqlite3_errmsg(db));
    return Stmt(raw);
}

void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The text is copied first because the next line frees SQLite's buffer.
        std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw Fault(std::string("SQL error: ") + msg);
    }
}

// SQLite's date functions expect two-digit parts, so 5 becomes "05".
std::string Two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Values are stored the way getData reads them back.
void Bind(sqlite3_stmt* st, int index, const Value& v, const FieldDef& def) {
    const auto& s = v.storage();
    if (v.IsNull()) {
        sqlite3_bind_null(st, index);
    } else if (auto* i = std::get_if<std::int64_t>(&s)) {
        sqlite3_bind_int64(st, index, *i);
    } else if (auto* b = std::get_if<bool>(&s)) {
        sqlite3_bind_int(st, index, *b ? 1 : 0);
    } else if (auto* d = std::get_if<double>(&s)) {
        sqlite3_bind_double(st, index, *d);
    } else if (auto* bcd = std::get_if<dataset::Bcd>(&s)) {
        // Decimal text keeps the exact digits, which a detour through double could lose.
        sqlite3_bind_text(st, index, bcd->ToText().c_str(), -1, SQLITE_TRANSIENT);
    } else if (auto* dt = std::get_if<dataset::DateTime>(&s)) {
        std::string date = std::to_string(dt->year) + "-" + Two(dt->month) + "-" + Two(dt->day);
        std::string time = Two(dt->hour) + ":" + Two(dt->minute) + ":" + Two(dt->second);
        if (dt->msec) {
            char ms[8];
            std::snprintf(ms, sizeof ms, ".%03d", dt->msec);
            time += ms;
        }
        // The type in def picks the form: 5 March 2004, 14:07:09 and 250 ms gives '2004-03-05' for
        // a date, '14:07:09.250' for a time and '2004-03-05 14:07:09.250' otherwise.
        std::string text = def.type == FieldType::Date   ? date
                           : def.type == FieldType::Time ? time
                                                         : date + " " + time;
        sqlite3_bind_text(st, index, text.c_str(), -1, SQLITE_TRANSIENT);
    } else if (auto* t = std::get_if<std::string>(&s)) {
        // Both branches pass the length, so zero bytes inside the value do not end it. Bytes bound
        // as a blob and as text never compare equal in SQLite, so the choice must follow the
        // column's type.
        bool binary = def.type == FieldType::Blob || def.type == FieldType::Graphic ||
                      def.type == FieldType::Bytes || def.type == FieldType::VarBytes;
        if (binary)
            sqlite3_bind_blob(st, index, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_text(st, index, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    }
}

bool IsText(FieldType t) { return dataset::IsTextType(t) && !dataset::IsLargeObject(t); }

// One row of the packet: values stand in the order of the packet's fields, and state is its
// RowState, where 1 is old values, 8 the new values that follow them, 2 a deletion and 4 an
// insertion.
struct PacketRow {
    std::vector<Value> values;
    int state;
};

// How a column's values compare, by the type the table declares: dates, times and numbers may
// be stored in more than one spelling ('2004-03-05', '2004-03-05 00:00:00', '12.50', 12.5),
// and the client sends them back in its own, so both sides are brought to one form first.
// Text and integers compare as they are (and keep the column's index usable).
std::string Comparable(const std::string& operand, FieldType type) {
    switch (type) {
        case FieldType::Date:
            // Cuts off a time part, so a stored '2004-03-05 00:00:00' equals a sent '2004-03-05'.
            return "date(" + operand + ")";
        // Whole seconds: the client's packets carry no fractions of a second.
        case FieldType::Time:
            return "strftime('%H:%M:%S', " + operand + ")";
        case FieldType::DateTime:
            return "strftime('%Y-%m-%d %H:%M:%S', " + operand + ")";
        case FieldType::BCD:
        case FieldType::Currency:
        case FieldType::Float:
            // Text '12.50' and the number 12.5 both become 12.5.
            return "CAST(" + operand + " AS NUMERIC)";
        // Stored 1, '1', 'true', 't' and 'y' in either case all become 1; everything else, NULL
        // included, becomes 0.
        case FieldType::Boolean:
            return "(CASE WHEN " + operand + " IN (1, '1') OR upper(" + operand +
                   ") IN ('TRUE', 'T', 'Y') THEN 1 ELSE 0 END)";
        default:
            return operand;
    }
}

// Builds and runs the statements for one table. defs_, storage_ and columns_ run parallel, index i
// being packet field i in each, and keys_ holds indexes into them. With no keys, a row is
// identified by all its fields except large objects. It neither begins nor ends a transaction: a
// thrown Fault relies on the caller to roll back.
class Applier {
public:
    // storage: per packet field, its column's declared type where the table declares one
    // (else the packet's own field); values are bound and compared in that type.
    Applier(sqlite3* db, std::string table, std::vector<FieldDef> defs, std::vector<FieldDef> storage,
            std::vector<std::string> columns, std::vector<int> keys)
        : db_(db),
          table_(std::move(table)),
          defs_(std::move(defs)),
          storage_(std::move(storage)),
          columns_(std::move(columns)),
          keys_(std::move(keys)) {}

    // Writes only the fields that differ. The row is looked up by its old values, so a change to a
    // key field itself still finds it.
    void Modify(const PacketRow& oldRow, const PacketRow& newRow, int rowNo) {
        std::string set;
        std::vector<int> changed;
        for (std::size_t i = 0; i < defs_.size(); ++i) {
            const Value& o = oldRow.values[i];
            const Value& n = newRow.values[i];
            // A large object's old value is only a placeholder: whatever it held is replaced.
            bool differs = dataset::IsLargeObject(defs_[i].type) ? !o.IsNull() || !n.IsNull() : !(o == n);
            if (!differs) continue;
            if (!set.empty()) set += ", ";
            set += Quote(columns_[i]) + " = ?";
            changed.push_back(static_cast<int>(i));
        }
        std::vector<int> whereFields;
        // Fills whereFields as well as returning the text, so it has to run before anything is
        // bound.
        std::string where = Where(oldRow, whereFields, rowNo, "modified");
        // Under a key list the row must also still hold the old values of the fields this
        // change replaces: another user's save in between is refused, never overwritten.
        std::vector<int> guarded;
        // Without keys the WHERE text already compares the old value of each field that is not a
        // large object, so a guard would only repeat it. For the same reason key fields are left
        // out of the guard.
        if (!keys_.empty())
            for (int i : changed)
                if (!dataset::IsLargeObject(defs_[i].type) &&
                    std::find(keys_.begin(), keys_.end(), i) == keys_.end())
                    guarded.push_back(i);
        std::string guard;
        for (int i : guarded) guard += " AND " + Condition(oldRow, i);
        // An UPDATE with an empty SET list is not valid SQL. An unchanged row is therefore only
        // counted, so that a missing or ambiguous row is still reported.
        if (changed.empty()) {
            Stmt st = Prepare(db_, "SELECT count(*) FROM " + Quote(table_) + " WHERE " + where);
            BindWhere(st.get(), 1, oldRow, whereFields);
            sqlite3_step(st.get());
            CheckMatches(sqlite3_column_int64(st.get(), 0), oldRow, rowNo, "modified");
            return;
        }
        // For text fields K (key) and V (changed) this gives UPDATE "T" SET "V" = ? WHERE "K" = ?
        // AND "V" = ?.
        Stmt st = Prepare(db_, "UPDATE " + Quote(table_) + " SET " + set + " WHERE " + where + guard);
        // Parameters are numbered from left to right, so binding must follow the text: new values,
        // then the identifying old values, then the guarded old values.
        int idx = 1;
        for (int i : changed) Bind(st.get(), idx++, newRow.values[i], storage_[i]);
        idx = BindWhere(st.get(), idx, oldRow, whereFields);
        BindWhere(st.get(), idx, oldRow, guarded);
        Run(st.get(), oldRow, rowNo, "modified");
        // SQLite counts the rows the WHERE matched, even where the value written equals the stored
        // one, so 0 means that no row matched.
        long long n = sqlite3_changes(db_);
        // Zero rows can mean a vanished row or a changed field. If the field case applies this
        // call throws; otherwise it returns and CheckMatches reports the missing row.
        if (n == 0 && !guarded.empty()) ExplainLostUpdate(oldRow, rowNo, where, whereFields, guarded);
        CheckMatches(n, oldRow, rowNo, "modified");
    }

    // Under a key list only the keys must match; without one, the old values of all fields but
    // large objects must.
    void Delete(const PacketRow& row, int rowNo) {
        std::vector<int> whereFields;
        std::string where = Where(row, whereFields, rowNo, "deleted");
        Stmt st = Prepare(db_, "DELETE FROM " + Quote(table_) + " WHERE " + where);
        BindWhere(st.get(), 1, row, whereFields);
        Run(st.get(), row, rowNo, "deleted");
        CheckMatches(sqlite3_changes(db_), row, rowNo, "deleted");
    }

    void Insert(const PacketRow& row, int rowNo) {
        std::string cols, marks;
        std::vector<int> present;
        for (std::size_t i = 0; i < defs_.size(); ++i) {
            // A null field is left out instead of being written as NULL, so the column's own
            // default applies. If every field is null no column is left, and the statement falls
            // back to DEFAULT VALUES, since an empty column list is not valid.
            if (row.values[i].IsNull()) continue;
            if (!cols.empty()) cols += ", ", marks += ", ";
            cols += Quote(columns_[i]);
            marks += "?";
            present.push_back(static_cast<int>(i));
        }
        std::string sql =
            "INSERT INTO " + Quote(table_) +
            (present.empty() ? std::string(" DEFAULT VALUES") : " (" + cols + ") VALUES (" + marks + ")");
        Stmt st = Prepare(db_, sql);
        int idx = 1;
        for (int i : present) Bind(st.get(), idx++, row.values[i], storage_[i]);
        Run(st.get(), row, rowNo, "inserted");
    }

private:
    // "column = ?" in the column's comparable form; a null old value matches null (and, for
    // text, the empty text). Binds one parameter unless the old value is null.
    std::string Condition(const PacketRow& row, int i) const {
        // In SQL a comparison with NULL is never true, so a null old value needs IS NULL and takes
        // no parameter. BindWhere skips such values by the same test; if the two disagreed, later
        // values would land on the wrong parameters.
        const std::string col = Quote(columns_[i]);
        if (!row.values[i].IsNull()) {
            FieldType t = storage_[i].type;
            // A boolean arrives as one; the form of the bound side needs only one parameter.
            return Comparable(col, t) + " = " +
                   (t == FieldType::Boolean ? std::string("?") : Comparable("?", t));
        }
        // The declared type and the packet's type may differ; text on either side is enough to let
        // null match an empty string.
        if (IsText(storage_[i].type) || IsText(defs_[i].type))
            return "(" + col + " IS NULL OR " + col + " = '')";
        return col + " IS NULL";
    }

    // The row is there under its keys, so one of the guarded fields no longer holds its old
    // value: name the first such field.
    void ExplainLostUpdate(const PacketRow& row, int rowNo, const std::string& where,
                           const std::vector<int>& whereFields, const std::vector<int>& guarded) {
        Stmt present = Prepare(db_, "SELECT count(*) FROM " + Quote(table_) + " WHERE " + where);
        BindWhere(present.get(), 1, row, whereFields);
        // If the keys find no row, or several, the guard was not the cause, so the caller's count
        // check gives the message.
        if (sqlite3_step(present.get()) != SQLITE_ROW || sqlite3_column_int64(present.get(), 0) != 1) return;
        for (int i : guarded) {
            Stmt st = Prepare(db_, "SELECT count(*) FROM " + Quote(table_) + " WHERE " + where + " AND " +
                                       Condition(row, i));
            // The inner call binds the keys and returns the next free index for the field's value:
            // with two non-null keys, that is 3. A null old value binds nothing.
            BindWhere(st.get(), BindWhere(st.get(), 1, row, whereFields), row, {i});
            if (sqlite3_step(st.get()) == SQLITE_ROW && sqlite3_column_int64(st.get(), 0) == 0)
                throw RowFault(row, rowNo, "modified",
                               "the field " + columns_[i] + " was changed by another user since it was read");
        }
    }

    // Chooses the identifying fields, hands them back through fields for BindWhere, and joins
    // their conditions with AND.
    std::string Where(const PacketRow& row, std::vector<int>& fields, int rowNo, const char* what) {
        if (!keys_.empty()) {
            fields = keys_;
        } else {
            for (std::size_t i = 0; i < defs_.size(); ++i)
                if (!dataset::IsLargeObject(defs_[i].type)) fields.push_back(static_cast<int>(i));
        }
        // Reached without a key list when the packet has only large objects; an empty WHERE must
        // never get into an UPDATE or DELETE.
        if (fields.empty())
            throw RowFault(row, rowNo, what, "the packet has no field that can identify the row");
        std::string where;
        for (int i : fields) {
            if (!where.empty()) where += " AND ";
            where += Condition(row, i);
        }
        return where;
    }

    // Returns the next parameter index.
    int BindWhere(sqlite3_stmt* st, int idx, const PacketRow& row, const std::vector<int>& fields) {
        for (int i : fields)
            if (!row.values[i].IsNull()) Bind(st, idx++, row.values[i], storage_[i]);
        return idx;
    }

    // These statements return no rows, so anything but SQLITE_DONE is a failure, for example a
    // violated constraint. The error text is read at once, before another call on the connection
    // can replace it.
    void Run(sqlite3_stmt* st, const PacketRow& row, int rowNo, const char* what) {
        if (sqlite3_step(st) != SQLITE_DONE) throw RowFault(row, rowNo, what, sqlite3_errmsg(db_));
    }

    // By now an UPDATE or DELETE has already changed its n rows. For n above 1 it is the Fault,
    // through the rollback in ApplyDelta, that undoes them.
    void CheckMatches(long long n, const PacketRow& row, int rowNo, const char* what) {
        if (n == 1) return;
        throw RowFault(row, rowNo, what,
                       n == 0 ? std::string("no row of the table matches it")
                              : std::to_string(n) + " rows of the table match it");
    }

    // "table XTMENU, row 3 (modified; BM='0102'): ..." with the identifying values.
    Fault RowFault(const PacketRow& row, int rowNo, const char* what, const std::string& why) {
        // The Fault is returned, not thrown, so each caller writes the throw itself.
        std::string desc;
        std::vector<int> shown = keys_;
        // Without keys the first four fields that are not large objects stand in, which keeps the
        // message short.
        if (shown.empty())
            for (std::size_t i = 0; i < defs_.size() && shown.size() < 4; ++i)
                if (!dataset::IsLargeObject(defs_[i].type)) shown.push_back(static_cast<int>(i));
        for (int i : shown) {
            desc += "; " + columns_[i] + "=";
            const Value& v = row.values[i];
            // Long values are cut to 60 bytes.
            desc += v.IsNull() ? std::string("null")
                               : "'" + dataset::ValueToText(v, defs_[i].type).substr(0, 60) + "'";
        }
        return Fault("updateData: table " + table_ + ", row " + std::to_string(rowNo) + " of the packet (" +
                     what + desc + "): " + why + "; no change of the packet was applied");
    }

    sqlite3* db_;
    std::string table_;
    std::vector<FieldDef> defs_;
    std::vector<FieldDef> storage_;
    std::vector<std::string> columns_;  // the table's own spelling, per packet field
    std::vector<int> keys_;
};

}  // namespace

void ApplyDelta(Connection& conn, std::string_view tableName, std::string_view keyList,
                std::string_view packet) {
    sqlite3* db = conn.db;
    conn.readOnly = false;

    std::string table;
    {
        Stmt st = Prepare(
            db, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
        std::string trimmed = Trim(tableName);
        sqlite3_bind_text(st.get(), 1, trimmed.c_str(), -1, SQLITE_TRANSIENT);
        // The schema's own spelling replaces the client's from here on. If no row comes back,
        // table stays empty and is refused as unknown below.
        if (sqlite3_step(st.get()) == SQLITE_ROW)
            table = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
        // rfind with position 0 tests for a prefix, so only names that begin with it are refused.
        if (Upper(table).rfind("APPSERVER_", 0) == 0)
            throw Fault("updateData: the table " + table +
                        " belongs to the server itself and cannot be changed");
        if (table.empty() || Upper(table).rfind("SQLITE_", 0) == 0)
            throw Fault("updateData: unknown table '" + Echo(tableName) + "' in data source " +
                        conn.ctx.schema);
    }
    std::vector<std::string> tableColumns, declaredTypes;
    {
        // Filled in step: declaredTypes[i] belongs to tableColumns[i], which the pointer
        // arithmetic further down relies on.
        Stmt st = Prepare(db, "SELECT name, type FROM pragma_table_info(?1)");
        sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            tableColumns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
            declaredTypes.emplace_back(type ? type : "");
        }
    }
    // Finds a column whatever the case and returns a pointer into tableColumns, or null. The
    // pointer also serves to compute the column's index, so the vector must not change after this.
    auto column = [&](std::string_view name) -> const std::string* {
        std::string u = Upper(name);
        for (const auto& c : tableColumns)
            if (Upper(c) == u) return &c;
        return nullptr;
    };

    std::vector<std::string> keyNames;
    // Splits at commas and drops empty pieces: "A, B,," gives A and B. The last piece sets start
    // to size + 1, which ends the loop, and an empty list passes once without adding a key.
    for (std::size_t start = 0; start <= keyList.size();) {
        std::size_t comma = keyList.find(',', start);
        if (comma == std::string_view::npos) comma = keyList.size();
        std::string k = Trim(keyList.substr(start, comma - start));
        if (!k.empty()) {
            if (!column(k)) throw Fault("updateData: table " + table + " has no key field '" + Echo(k) + "'");
            keyNames.push_back(k);
        }
        start = comma + 1;
    }

    // Comes after the name checks, so a wrong table or key is reported even when there is nothing
    // to apply.
    if (Trim(packet).empty()) return;

    std::vector<FieldDef> defs;
    std::vector<PacketRow> rows;
    // All rows are collected before the first change, so a packet that breaks off in the middle is
    // refused without touching the table.
    try {
        dataset::ReadPacket(
            packet, [&](const std::vector<FieldDef>& d) { defs = d; },
            [&](std::vector<Value>&& values, int state) {
                rows.push_back({std::move(values), state});
            });
    } catch (const std::exception& e) {
        throw Fault(std::string("updateData: the delta packet is not valid: ") + e.what());
    }

    std::vector<std::string> columns;
    std::vector<FieldDef> storage;
    for (const auto& d : defs) {
        const std::string* c = column(d.name);
        if (!c) throw Fault("updateData: table " + table + " has no column '" + Echo(d.name) + "'");
        columns.push_back(*c);
        auto declared =
            FieldFromDeclaredType(*c, declaredTypes[static_cast<std::size_t>(c - tableColumns.data())]);
        // When no field type can be derived from the declared type, the packet's own field
        // definition is used.
        storage.push_back(declared ? *declared : d);
    }
    std::vector<int> keys;
    for (const auto& k : keyNames) {
        auto it = std::find_if(defs.begin(), defs.end(),
                               [&](const FieldDef& d) { return Upper(d.name) == Upper(k); });
        // A key's value is taken from the packet row, so a column that exists in the table is not
        // enough; the packet must carry it too.
        if (it == defs.end())
            throw Fault("updateData: the key field '" + Echo(k) + "' is not a field of the packet");
        keys.push_back(static_cast<int>(it - defs.begin()));
    }

    Applier applier(db, table, defs, storage, columns, keys);
    // IMMEDIATE takes the write lock at the start. A locked database is thus reported before any
    // row is handled, and no other connection can write between a failed update and the queries
    // that explain it.
    Exec(db, "BEGIN IMMEDIATE");
    try {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const int rowNo = static_cast<int>(r) + 1;
            const PacketRow& row = rows[r];
            if (row.values.size() != defs.size())
                throw Fault("updateData: row " + std::to_string(rowNo) +
                            " of the packet does not match its fields");
            switch (row.state) {
                case 1:
                    // Old and new values form one change. For states 1, 8, 2 the first two rows
                    // become a single Modify reported as row 1, and the third is deleted as row 3.
                    // An 8 without a 1 before it ends in the default case.
                    if (r + 1 >= rows.size() || rows[r + 1].state != 8)
                        throw Fault("updateData: table " + table + ", row " + std::to_string(rowNo) +
                                    " of the packet: old values (RowState 1) must be followed by new values "
                                    "(RowState 8); no change of the packet was applied");
                    applier.Modify(row, rows[r + 1], rowNo);
                    // Steps over the row of new values that was just used.
                    ++r;
                    break;
                case 2:
                    applier.Delete(row, rowNo);
                    break;
                case 4:
                    applier.Insert(row, rowNo);
                    break;
                default:
                    throw Fault("updateData: table " + table + ", row " + std::to_string(rowNo) +
                                " of the packet has RowState " + std::to_string(row.state) +
                                " (expected 1 and 8, 2 or 4); no change of the packet was applied");
            }
        }
        // Inside the try block, so a failing COMMIT is rolled back as well.
        Exec(db, "COMMIT");
    } catch (...) {
        // The result is ignored on purpose: SQLite may have ended the transaction itself after
        // some errors, and the caller needs the first error, not this one.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace korvane::appserver
