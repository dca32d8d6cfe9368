/*
 * Turns one SQL query into the bytes of a data packet and prepares that packet for sending.
 * QueryPacket prepares the rewritten statement, refuses what is not a single read-only query,
 * names and types the result columns, then steps through the rows. Columns whose declared type
 * FieldFromDeclaredType understands are read under that type; the others go through ReadRaw,
 * InferField and Convert, because their type follows from the values. The connection carries state
 * around the prepare: its marks are cleared before it and read after it. EncodeResult then gives
 * the finished packet its outer form.
 */
#include "query.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <set>

#include "fault.h"
#include "packing.h"
#include "platform/text/text.h"
#include "sqlfuncs.h"

namespace korvane::appserver {
namespace {

using dataset::FieldDef;
using dataset::FieldType;
using dataset::Value;

std::string Upper(std::string_view s) {
    std::string r(s);
    // The lambda takes unsigned char because toupper is undefined for negative values, which bytes
    // above 0x7F would be where char is signed.
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::toupper(c); });
    return r;
}

// Lets Stmt finalize the statement on every way out of QueryPacket, including the many throws.
struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// "(p)" or "(p,s)" after the type name; -1 when absent.
void ParseSize(std::string_view decl, int& p, int& s) {
    // Both start at -1, so each early return leaves "absent" behind. "NUMERIC(12,2)" gives 12 and
    // 2, "VARCHAR(20)" gives 20 and -1, and a non-number such as "(MAX)" gives -1 and -1.
    p = s = -1;
    auto open = decl.find('(');
    if (open == std::string_view::npos) return;
    const char* b = decl.data() + open + 1;
    const char* e = decl.data() + decl.size();
    while (b < e && *b == ' ') ++b;
    auto r = std::from_chars(b, e, p);
    if (r.ec != std::errc()) {
        p = -1;
        return;
    }
    b = r.ptr;
    while (b < e && *b == ' ') ++b;
    if (b < e && *b == ',') {
        ++b;
        while (b < e && *b == ' ') ++b;
        if (std::from_chars(b, e, s).ec != std::errc()) s = -1;
    }
}

// A plain substring test: u must already be upper case, and a short word also matches inside a
// longer one, so callers test the longer words first.
bool Has(const std::string& u, const char* word) { return u.find(word) != std::string::npos; }

// Reads fixed positions: yyyy-mm-dd, then a space or 'T', then hh:mm:ss with an optional fraction.
// With wantDate, the text may end after the date, but anything that follows must be a full time.
// On false, out may already be partly filled.
bool ParseDateTime(std::string_view t, dataset::DateTime& out, bool wantDate, bool wantTime) {
    auto num = [&](std::size_t pos, std::size_t len, int& v) {
        if (pos + len > t.size()) return false;
        for (std::size_t i = pos; i < pos + len; ++i)
            if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
        std::from_chars(t.data() + pos, t.data() + pos + len, v);
        return true;
    };
    std::size_t pos = 0;
    if (wantDate) {
        // The order of the tests matters: the length is checked before t[4] and t[7] are read.
        if (!num(0, 4, out.year) || t.size() < 10 || t[4] != '-' || !num(5, 2, out.month) || t[7] != '-' ||
            !num(8, 2, out.day))
            return false;
        pos = 10;
        if (pos == t.size()) return true;
        if (t[pos] != ' ' && t[pos] != 'T') return false;
        ++pos;
    }
    if (!wantTime && !wantDate) return false;
    // The length test again comes before the separators are indexed; pos is 11 after a date and 0
    // for a time alone.
    if (!num(pos, 2, out.hour) || t.size() < pos + 8 || t[pos + 2] != ':' || !num(pos + 3, 2, out.minute) ||
        t[pos + 5] != ':' || !num(pos + 6, 2, out.second))
        return false;
    pos += 8;
    if (pos < t.size() && t[pos] == '.') {
        std::size_t b = ++pos;
        while (pos < t.size() && std::isdigit(static_cast<unsigned char>(t[pos]))) ++pos;
        // The fraction is cut to three digits and padded on the right to give milliseconds: ".5"
        // becomes "500", ".123456" becomes "123", and a lone "." becomes "000".
        std::string frac(t.substr(b, std::min<std::size_t>(3, pos - b)));
        while (frac.size() < 3) frac += '0';
        out.msec = std::stoi(frac);
    }
    // Text left over after the time makes the whole value invalid.
    return pos == t.size();
}

std::string ColumnText(sqlite3_stmt* st, int i) {
    // sqlite3_column_text must run before sqlite3_column_bytes, since it may convert the value and
    // so change its length. Taking the length from SQLite keeps embedded zero bytes; NULL gives an
    // empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return p ? std::string(p, sqlite3_column_bytes(st, i)) : std::string();
}

// Being noreturn, it can end a case of ReadValue without a break or return. The quoted value is
// cut to 60 bytes to keep the message short.
[[noreturn]] void BadValue(const FieldDef& def, long long row, const std::string& text, const char* what) {
    throw Fault("column " + def.name + ", row " + std::to_string(row) + ": the value '" + text.substr(0, 60) +
                "' is not " + what);
}

Value ReadValue(sqlite3_stmt* st, int i, const FieldDef& def, long long row) {
    // SQLite types each value, not each column, so the storage class is looked at for every row.
    // It must be read before any sqlite3_column_* call that could convert the value.
    int storage = sqlite3_column_type(st, i);
    if (storage == SQLITE_NULL) return Value::Null();
    switch (def.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::Word:
        case FieldType::AutoInc:
        case FieldType::LargeInt: {
            if (storage != SQLITE_INTEGER) {
                if (storage == SQLITE_FLOAT) {
                    // A REAL without a fraction counts as an integer: 3.0 is returned as 3, while
                    // 3.5 goes on to BadValue.
                    double d = sqlite3_column_double(st, i);
                    if (d == static_cast<double>(static_cast<long long>(d)))
                        return Value::Int(static_cast<long long>(d));
                }
                BadValue(def, row, ColumnText(st, i), "an integer");
            }
            long long v = sqlite3_column_int64(st, i);
            // LargeInt takes the whole 64-bit range, SmallInt 16 bits and the other integer types
            // 32 bits. 40000 is thus refused in a SmallInt column and accepted in an Integer one.
            bool fits = def.type == FieldType::LargeInt ||
                        (def.type == FieldType::SmallInt ? v >= SHRT_MIN && v <= SHRT_MAX
                                                         : v >= INT_MIN && v <= INT_MAX);
            if (!fits) BadValue(def, row, std::to_string(v), "within the range of its integer type");
            return Value::Int(v);
        }
        case FieldType::Boolean:
            if (storage == SQLITE_INTEGER) return Value::Bool(sqlite3_column_int64(st, i) != 0);
            {
                // Values not stored as integers are matched as text in any letter case; words
                // outside these two lists, such as "yes", are faults.
                std::string t = Upper(ColumnText(st, i));
                if (t == "TRUE" || t == "T" || t == "Y") return Value::Bool(true);
                if (t == "FALSE" || t == "F" || t == "N") return Value::Bool(false);
                BadValue(def, row, t, "a boolean");
            }
        case FieldType::Float:
        case FieldType::Currency:
            if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
                return Value::Float(sqlite3_column_double(st, i));
            BadValue(def, row, ColumnText(st, i), "a number");
        case FieldType::BCD: {
            std::string t = ColumnText(st, i);
            // A REAL is printed with the column's scale before it is parsed, so binary rounding
            // noise does not count as extra digits: at scale 2, 0.30000000000000004 becomes
            // "0.30". Integers and texts are parsed as SQLite spells them.
            if (storage == SQLITE_FLOAT) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.*f", std::max(def.scale, 0), sqlite3_column_double(st, i));
                t = buf;
            }
            try {
                return Value::Decimal(dataset::Bcd::FromText(t, def.precision, def.scale));
            } catch (const std::exception&) {
                // Whatever standard exception the parser throws becomes a Fault that names the
                // column and row.
                BadValue(def, row, t, "a decimal of its precision");
            }
        }
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime: {
            std::string t = ColumnText(st, i);
            dataset::DateTime dt;
            bool date = def.type != FieldType::Time;
            bool ok = ParseDateTime(t, dt, date, def.type != FieldType::Date) ||
                      (def.type == FieldType::DateTime && ParseDateTime(t, dt, true, false));
            if (!ok) BadValue(def, row, t, "a date or time (yyyy-mm-dd hh:mm:ss)");
            return Value::Stamp(dt);
        }
        case FieldType::Blob:
        case FieldType::Graphic:
        case FieldType::Bytes:
        case FieldType::VarBytes: {
            // SQLite returns a null pointer for a zero-length blob. NULL has been dealt with
            // above, so a null pointer here means empty bytes, not a missing value.
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
            return Value::Bytes(p ? std::string(p, sqlite3_column_bytes(st, i)) : std::string());
        }
        default:
            return Value::Text(ColumnText(st, i));
    }
}

// Field definitions of a result column without a declared type, from the values it holds.
FieldDef InferField(const std::string& name, const std::vector<std::vector<Value>>& rows, int col,
                    const std::vector<int>& storages) {
    FieldDef def;
    def.name = name;
    bool hasInt = false, hasFloat = false, hasText = false, hasBlob = false;
    for (int s : storages) {
        hasInt |= s == SQLITE_INTEGER;
        hasFloat |= s == SQLITE_FLOAT;
        hasText |= s == SQLITE_TEXT;
        hasBlob |= s == SQLITE_BLOB;
    }
    // The most general storage class seen wins: blob, then text, then float, then integer. Rows
    // holding 1 and 2.5 make a Float column. With no rows, or only NULLs, the kind stays
    // SQLITE_NULL and the column becomes a String of width 1.
    int kind = hasBlob    ? SQLITE_BLOB
               : hasText  ? SQLITE_TEXT
               : hasFloat ? SQLITE_FLOAT
               : hasInt   ? SQLITE_INTEGER
                          : SQLITE_NULL;
    if (kind == SQLITE_INTEGER) {
        bool fits = true;
        // One value outside 32 bits, such as 3000000000, widens the whole column to LargeInt.
        // NULLs hold no integer and are passed over.
        for (const auto& r : rows)
            if (auto* v = std::get_if<std::int64_t>(&r[col].storage()))
                fits = fits && *v >= INT_MIN && *v <= INT_MAX;
        def.type = fits ? FieldType::Integer : FieldType::LargeInt;
    } else if (kind == SQLITE_FLOAT) {
        def.type = FieldType::Float;
    } else if (kind == SQLITE_BLOB) {
        def.type = FieldType::Blob;
    } else {
        def.type = FieldType::String;
        // The width is measured on the GBK form because the packet is written in GBK, where a
        // character may take a different number of bytes than in UTF-8. It starts at 1 so that a
        // column of empty texts still has a width.
        std::size_t width = 1;
        for (const auto& r : rows)
            if (auto* v = std::get_if<std::string>(&r[col].storage()))
                width = std::max(width, korvane::text::Utf8ToGbkXml(*v).size());
        def.size = static_cast<int>(width);
    }
    return def;
}

// Inferred columns are read in their storage class and converted once the type is known.
Value ReadRaw(sqlite3_stmt* st, int i, int& storage) {
    // The storage class is handed back as well, because InferField needs the classes of all rows
    // to choose the type.
    storage = sqlite3_column_type(st, i);
    switch (storage) {
        case SQLITE_INTEGER:
            return Value::Int(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT:
            return Value::Float(sqlite3_column_double(st, i));
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
            return Value::Bytes(p ? std::string(p, sqlite3_column_bytes(st, i)) : std::string());
        }
        case SQLITE_TEXT:
            return Value::Text(ColumnText(st, i));
        default:
            return Value::Null();
    }
}

// Fits a raw value to the type InferField chose for its column: numbers become text in a String
// column, and integers become doubles in a Float column. NULLs and other values pass through
// unchanged.
Value Convert(const Value& v, const FieldDef& def) {
    if (v.IsNull()) return v;
    if (def.type == FieldType::String) {
        if (auto* i = std::get_if<std::int64_t>(&v.storage())) return Value::Text(std::to_string(*i));
        if (std::holds_alternative<double>(v.storage()))
            return Value::Text(dataset::ValueToText(v, FieldType::Float));
    }
    if (def.type == FieldType::Float)
        if (auto* i = std::get_if<std::int64_t>(&v.storage())) return Value::Float(static_cast<double>(*i));
    return v;
}

bool OnlyBlanks(const char* tail) {
    // A null tail counts as blank. Semicolons are allowed, so "SELECT 1; ;" still holds one
    // statement.
    for (const char* p = tail; p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') return false;
    return true;
}

}  // namespace

std::optional<FieldDef> FieldFromDeclaredType(std::string_view name, std::string_view declared) {
    std::string u = Upper(declared);
    // An empty or unrecognised declaration gives nullopt, which makes QueryPacket infer the type
    // from the rows.
    if (u.empty()) return std::nullopt;
    FieldDef def;
    def.name = std::string(name);
    int p, s;
    ParseSize(u, p, s);
    // The tests below match substrings, so their order is part of the result: BIGINT, INT8,
    // SMALLINT and INT2 must come before INT, and TIMESTAMP and DATETIME before DATE and TIME.
    // Moving INT up would turn a BIGINT column into a 32-bit one.
    if (Has(u, "CHAR") || Has(u, "CLOB") || Has(u, "TEXT")) {
        bool varying = Has(u, "VAR") || Has(u, "VARYING");
        // A varying type without a usable length has no width to declare, so it becomes a memo:
        // "VARCHAR" is Memo and "VARCHAR(20)" is String of size 20. A bare "CHAR" is FixedChar of
        // size 1.
        if (Has(u, "CLOB") || Has(u, "TEXT") || (varying && p <= 0)) {
            def.type = FieldType::Memo;
        } else {
            def.type = varying ? FieldType::String : FieldType::FixedChar;
            def.fixedLength = !varying;
            def.size = p > 0 ? p : 1;
        }
    } else if (Has(u, "BOOL")) {
        def.type = FieldType::Boolean;
    } else if (Has(u, "BIGINT") || Has(u, "INT8")) {
        def.type = FieldType::LargeInt;
    } else if (Has(u, "SMALLINT") || Has(u, "TINYINT") || Has(u, "INT2")) {
        def.type = FieldType::SmallInt;
    } else if (Has(u, "INT")) {
        def.type = FieldType::Integer;
    } else if (Has(u, "BLOB") || Has(u, "BINARY") || Has(u, "IMAGE") || Has(u, "RAW") || Has(u, "BYTEA")) {
        def.type = FieldType::Blob;
    } else if (Has(u, "REAL") || Has(u, "FLOA") || Has(u, "DOUB")) {
        def.type = FieldType::Float;
    } else if (Has(u, "MONEY")) {
        def.type = FieldType::Currency;
    } else if (Has(u, "NUMERIC") || Has(u, "DECIMAL") || Has(u, "NUMBER")) {
        // Without a precision the digits are unknown, so Float is used.
        if (p <= 0) {
            def.type = FieldType::Float;
        } else if (s <= 0) {
            // Without decimals the smallest type that holds all the digits is taken: nine digits
            // fit 32 bits and eighteen fit 64. NUMERIC(9) is Integer, NUMERIC(10) is LargeInt and
            // NUMERIC(20) is BCD, the only one of the three that keeps its precision.
            def.type = p <= 9 ? FieldType::Integer : p <= 18 ? FieldType::LargeInt : FieldType::BCD;
            def.precision = def.type == FieldType::BCD ? p : 0;
        } else {
            def.type = FieldType::BCD;
            def.precision = p;
            def.scale = s;
        }
    } else if (Has(u, "TIMESTAMP") || Has(u, "DATETIME")) {
        def.type = FieldType::DateTime;
    } else if (Has(u, "DATE")) {
        def.type = FieldType::Date;
    } else if (Has(u, "TIME")) {
        def.type = FieldType::Time;
    } else {
        return std::nullopt;
    }
    return def;
}

namespace {

// An allow list: a function not named here makes the result uncacheable, so a new function is not
// cached until it is added. Names are compared exactly, in lower case.
bool DeterministicFunction(const std::string& f) {
    static const std::set<std::string> known = {
        "nvl",     "sys_context", "korvane_rownum", "upper",        "lower",  "trim",      "ltrim",  "rtrim",
        "substr",  "substring",   "length",         "abs",          "round",  "coalesce",  "ifnull", "nullif",
        "iif",     "instr",       "replace",        "printf",       "format", "count",     "max",    "min",
        "sum",     "avg",         "total",          "group_concat", "typeof", "hex",       "quote",  "char",
        "unicode", "like",        "glob",           "row_number",   "rank",   "dense_rank"};
    return known.count(f) != 0;
}

}  // namespace

std::string QueryPacket(Connection& conn, std::string_view sqlText, bool* cacheable,
                        std::size_t maxPacketBytes) {
    // sql must outlive the prepare, as tail points into its buffer.
    std::string sql = RewriteRownum(sqlText);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // These marks are set before the prepare because denied and functions are read right after it;
    // leftovers from an earlier statement would give a wrong message or a wrong cacheable answer.
    conn.readOnly = true;
    conn.denied.clear();
    conn.functions.clear();
    conn.tableFunctionPending = false;
    int rc = sqlite3_prepare_v2(conn.db, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail);
    // The statement gets its owner before any check can throw.
    Stmt st(raw);
    if (rc != SQLITE_OK) {
        // A recorded refusal says more than SQLite's general error, so it goes first.
        if (!conn.denied.empty()) throw Fault(conn.denied);
        throw Fault("SQL error: " + Echo(sqlite3_errmsg(conn.db)));
    }
    // SQLite reports success with a null statement for text that is empty or holds only comments.
    if (!st) throw Fault("getData was given no SQL statement");
    if (!OnlyBlanks(tail)) {
        // Anything but blanks, semicolons or comments after the first statement.
        conn.readOnly = false;
        sqlite3_stmt* second = nullptr;
        // The tail is only prepared, never run. Comments alone give SQLITE_OK and a null
        // statement, so "SELECT 1; -- end" passes, while a second statement or unparsable text is
        // a fault.
        int rc2 = sqlite3_prepare_v2(conn.db, tail, -1, &second, nullptr);
        sqlite3_finalize(second);
        if (rc2 != SQLITE_OK || second)
            throw Fault("getData runs exactly one statement; more text follows the first: " +
                        std::string(tail).substr(0, 80));
        conn.readOnly = true;
    }
    // The column count is needed too: SQLite calls statements such as BEGIN read-only, yet they
    // return no rows.
    if (!sqlite3_stmt_readonly(st.get()) || sqlite3_column_count(st.get()) == 0)
        throw Fault("getData runs only a read-only query that returns rows");
    // This is settled before any row is read, so it is set even if a later row faults. A statement
    // that calls no function is cacheable, since all_of is true for an empty range.
    if (cacheable)
        *cacheable = std::all_of(conn.functions.begin(), conn.functions.end(), DeterministicFunction);

    const int n = sqlite3_column_count(st.get());
    std::vector<FieldDef> defs(n);
    std::vector<bool> inferred(n, false);
    std::set<std::string> seen;
    bool anyInferred = false;
    for (int i = 0; i < n; ++i) {
        // The name may be null if SQLite runs out of memory. In the loop below "count(*)" becomes
        // "count___", while bytes above 0x7F stay, so non-ASCII names survive.
        std::string name = sqlite3_column_name(st.get(), i) ? sqlite3_column_name(st.get(), i) : "";
        // Expression columns ("count(*)") get a name that can be an XML attribute.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' &&
                !(static_cast<unsigned char>(ch) & 0x80))
                ch = '_';
        if (name.empty()) name = "COLUMN" + std::to_string(i + 1);
        // An XML name cannot begin with a digit, so "1" becomes "_1".
        if (std::isdigit(static_cast<unsigned char>(name[0]))) name = "_" + name;
        // Duplicate names (a join) get a numbered suffix, as the dataset needs unique names.
        std::string unique = name;
        // Names are compared in upper case, so ID, id and id come out as ID, id_1 and id_2. The
        // suffix is added to the original name each time, and a generated name is checked like any
        // other.
        for (int k = 1; !seen.insert(Upper(unique)).second; ++k) unique = name + "_" + std::to_string(k);
        // SQLite has a declared type only for a result that comes directly from a table column;
        // for an expression it is null.
        const char* decl = sqlite3_column_decltype(st.get(), i);
        auto def = decl ? FieldFromDeclaredType(unique, decl) : std::nullopt;
        if (def) {
            defs[i] = *def;
        } else {
            defs[i].name = unique;
            inferred[i] = anyInferred = true;
        }
    }

    long long row = 0;
    auto step = [&]() {
        // Set before the step, because SQLite computes the next row inside it: the count is 0
        // during the first step and 1 during the second.
        conn.ctx.rowsProduced = row;
        int r = sqlite3_step(st.get());
        if (r == SQLITE_ROW) return true;
        if (r == SQLITE_DONE) return false;
        // The low byte holds the primary code, so extended result codes match too. An interrupt
        // with no recorded reason falls through to the general SQL error.
        if ((r & 0xFF) == SQLITE_INTERRUPT && !conn.interrupted.empty())
            throw Fault("getData: the query was stopped: " + conn.interrupted);
        if ((r & 0xFF) == SQLITE_FULL)
            throw Fault("getData: the query needs more temporary storage than the server allows");
        if ((r & 0xFF) == SQLITE_TOOBIG)
            throw Fault("getData: the query makes a value longer than the limit of " +
                        std::to_string(sqlite3_limit(conn.db, SQLITE_LIMIT_LENGTH, -1)) + " bytes");
        throw Fault("SQL error: " + Echo(sqlite3_errmsg(conn.db)));
    };
    // The packet's size, told roughly from the values as they are read (the attribute name,
    // quotes and the text, counted as Base64 in case it is bytes), so that a huge result
    // stops early.
    std::size_t packetBytes = 0;
    auto overLimit = [&] {
        if (packetBytes > maxPacketBytes)
            throw Fault("getData: the result is larger than the limit of " + std::to_string(maxPacketBytes) +
                        " bytes; ask for fewer rows or columns");
    };
    auto count = [&](const std::vector<Value>& values) {
        // A row costs 16, and each value that is not NULL costs its name plus 4, then its own
        // share. A 9-byte text in column NAME adds 4 + 4 + 12 + 4 = 24; a number there adds 4 + 4
        // + 24 = 32.
        packetBytes += 16;
        for (int i = 0; i < n; ++i) {
            const Value& v = values[i];
            if (v.IsNull()) continue;
            packetBytes += defs[i].name.size() + 4;
            if (auto* t = std::get_if<std::string>(&v.storage()))
                packetBytes += t->size() * 4 / 3 + 4;
            else
                packetBytes += 24;
        }
        overLimit();
    };

    // With every type known, the writer can start at once and rows go out as they are read,
    // without being kept in memory.
    if (!anyInferred) {
        dataset::PacketWriter writer(defs);
        std::vector<bool> text(n);
        for (int i = 0; i < n; ++i) text[i] = dataset::IsTextType(defs[i].type);
        while (step()) {
            ++row;
            // Texts go from SQLite's buffer straight into the packet; other values through
            // ReadValue, which checks and converts them. Counted as count() does.
            packetBytes += 16;
            writer.BeginRow();
            for (int i = 0; i < n; ++i) {
                if (text[i]) {
                    // The pointer lasts only until the next step or a conversion of this column,
                    // so the text is handed over at once. NULL gives a null pointer and adds
                    // nothing to the row.
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), i));
                    if (!p) continue;
                    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st.get(), i));
                    packetBytes += defs[i].name.size() + 4 + size * 4 / 3 + 4;
                    writer.AddText(i, std::string_view(p, size));
                } else {
                    const Value v = ReadValue(st.get(), i, defs[i], row);
                    if (v.IsNull()) continue;
                    const auto* t = std::get_if<std::string>(&v.storage());
                    packetBytes += defs[i].name.size() + 4 + (t ? t->size() * 4 / 3 + 4 : 24);
                    writer.AddValue(i, v);
                }
            }
            writer.EndRow();
            // Checked after each row, so the estimate can pass the limit by no more than one row
            // before the query stops.
            overLimit();
        }
        return writer.Finish();
    }

    // Some columns say nothing about their type: read all rows, then decide.
    std::vector<std::vector<Value>> rows;
    // One list per column with one entry per row, NULLs included; only the lists of inferred
    // columns are filled.
    std::vector<std::vector<int>> storages(n);
    while (step()) {
        ++row;
        std::vector<Value> values(n);
        for (int i = 0; i < n; ++i) {
            if (inferred[i]) {
                int storage;
                values[i] = ReadRaw(st.get(), i, storage);
                storages[i].push_back(storage);
            } else {
                values[i] = ReadValue(st.get(), i, defs[i], row);
            }
        }
        count(values);
        rows.push_back(std::move(values));
    }
    // All definitions must be final before the writer is built from them, and Convert needs them
    // as well.
    for (int i = 0; i < n; ++i)
        if (inferred[i]) defs[i] = InferField(defs[i].name, rows, i, storages[i]);
    dataset::PacketWriter writer(defs);
    for (auto& r : rows) {
        for (int i = 0; i < n; ++i)
            if (inferred[i]) r[i] = Convert(r[i], defs[i]);
        writer.AddRow(r);
    }
    return writer.Finish();
}

std::string EncodeResult(const std::string& packet, bool plain) {
    if (!plain) return Pack(packet);
    std::string_view body = packet;
    // The old declaration names the GBK encoding and would be false after the conversion, so it is
    // cut off and a UTF-8 one is put in front. A packet without a declaration is converted whole.
    if (body.rfind("<?xml", 0) == 0) {
        auto end = body.find("?>");
        if (end != std::string_view::npos) body.remove_prefix(end + 2);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" + korvane::text::GbkToUtf8(body);
}

}  // namespace korvane::appserver
