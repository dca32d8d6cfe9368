#pragma once
// Internals of the client dataset shared by its source files and its tests.

#include "platform/dataset/dataset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::dataset {

// One stored row. A deleted row keeps its base values in `cur` and is hidden from views.
struct Row {
    RowId id = 0;
    UpdateStatus status = UpdateStatus::Unmodified;
    std::uint64_t seq = 0;    // when the row reached its status: the order of the change log
    std::vector<Value> cur;   // current values
    std::vector<Value> base;  // base values of a modified row; empty otherwise
};

struct DatasetData::Impl {
    std::vector<FieldDef> defs;
    std::vector<Row> rows;  // physical order
    RowId nextId = 1;
    std::uint64_t nextSeq = 1;
    bool delta = false;  // rows of a delta: deleted rows are visible, nothing can be edited
};

namespace internal {

// --- text forms and parsing (value.cpp)
bool ParseInt(std::string_view s, std::int64_t& out) noexcept;  // strict: [+-]digits
bool ParseDouble(std::string_view s, double& out) noexcept;     // strict, finite, full stop
bool ParseBool(std::string_view s, bool& out) noexcept;         // TRUE/FALSE/1/0, any case
// Date-times: yyyy-mm-dd, yyyymmdd, each optionally followed by T or a space and
// hh:mm[:ss[.fff|fff]]; a bare time hh:mm[:ss[.fff|fff]] when timeAlone.
bool ParseDateTime(std::string_view s, DateTime& out, bool timeAlone = false) noexcept;
std::string_view Trim(std::string_view s) noexcept;
std::string FormatDateTime(const DateTime& v, FieldType type, char separator);

// The text Field::AsString gives (date-times with a space, floats with 15 digits).
std::string DisplayText(const Value& v, FieldType type);
// Converts a value to the type of the field, cutting texts to the field's size. Throws
// DatasetError naming the field when it cannot.
Value ConvertForField(const Value& v, const FieldDef& def);
// Parses a packet attribute value (already decoded to UTF-8) for the field.
Value ParseForField(std::string_view text, const FieldDef& def);
// Cuts a text to the field's size: GBK bytes (wide text: characters), never inside a character.
std::string CutText(std::string s, const FieldDef& def);

// Three-way comparison used by filters, indexes and locate. Null and the empty text are
// equal and sort before every other value. Numbers (integers, floats, decimals, booleans)
// compare numerically; a text against a number compares numerically when the text (trimmed)
// is a number, otherwise as texts; a text against a date-time compares as date-times when it
// parses as one. Texts compare by their UTF-8 bytes (code point order), case-sensitively.
int CompareValues(const Value& a, FieldType ta, const Value& b, FieldType tb);
int CompareBcd(const Bcd& a, const Bcd& b) noexcept;
double BcdToDouble(const Bcd& b);

std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string& out);

// XML escaping of the data packets: cut at the first NUL, then & < > ' " CR LF.
std::string XmlEscape(std::string_view s);
// The fieldtype fragment of a FIELD element (inner quotes included, as the wire wants it).
std::string TypeFragment(const FieldDef& def);
std::string Lower(std::string_view s);

// --- filter (filter.cpp)
class Filter;
// Parses the text; binds field names when defs is given (an unknown name is an error).
// Throws DatasetError with the 1-based position of the fault.
std::shared_ptr<const Filter> CompileFilter(std::string_view text, const std::vector<FieldDef>* defs);
bool FilterMatches(const Filter& f, const std::vector<Value>& row);

}  // namespace internal
}  // namespace korvane::dataset
