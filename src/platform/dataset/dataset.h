#pragma once
// The client dataset: an in-memory table with typed fields, a cursor, edit states, a change
// log against base rows, a filter, an index, and XML data packet loading and writing.
//
// Semantics the module relies on (as the desktop class library's client dataset behaves):
// - A text field assigned the empty text holds null; it reads back as "" (an integer null
//   reads as 0) and the filter `F = ''` matches it. A packet attribute with an empty value
//   loads the same way.
// - Old values are base values: a row modified twice has one old/new pair; modified then
//   deleted is one deleted row with its base values; inserted then modified is one inserted
//   row with current values; inserted then deleted leaves no trace.
// - Posting happens implicitly before a cursor move, a copy (Data), a delta, a filter or
//   index change; with an index a posted row takes its sorted place. A post that changes no
//   value logs nothing.
// - Comparisons (filter, index, locate): null and the empty text are equal. An index sorts
//   null first; in a filter null equals only null and is neither less nor greater than a
//   value. Numbers compare numerically; a text against a number compares numerically when
//   the trimmed text is a number, otherwise both as texts; a text against a date-time
//   compares as date-times when it parses as one. Texts compare by their UTF-8 bytes
//   (code point order), case-sensitively.
// Not thread-safe; one dataset belongs to one thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvane::dataset {

// Every failure of this component: a missing field, a wrong state, a filter that does not
// parse, a malformed packet. The message says what is wrong (and where, for parse errors).
class DatasetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class FieldType {
    SmallInt,  // 16-bit integer
    Integer,   // 32-bit integer
    Word,      // 16-bit unsigned integer
    AutoInc,   // auto-increment 32-bit integer
    LargeInt,  // 64-bit integer
    Boolean,
    Float,
    Currency,
    BCD,  // decimal with precision and scale
    Date,
    Time,
    DateTime,
    Blob,
    Graphic,
    Memo,
    FmtMemo,
    FixedChar,  // fixed-length text
    String,     // variable text
    WideString,
    Bytes,
    VarBytes,
};

bool IsTextType(FieldType t) noexcept;     // String, FixedChar, WideString, Memo, FmtMemo
bool IsLargeObject(FieldType t) noexcept;  // Blob, Graphic, Memo, FmtMemo
bool IsIntegerType(FieldType t) noexcept;  // SmallInt, Integer, Word, AutoInc, LargeInt

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;              // text width (bytes); 0 for types without a size
    bool fixedLength = false;  // a text field flagged fixed-length
    int precision = 0;         // BCD only: number of digits
    int scale = 0;             // BCD only: digits after the point
};

// A decimal as digits: `digits` holds `precision` decimal digits, most significant first,
// the first precision - scale of them before the point. precision 0 is a null decimal.
struct Bcd {
    int precision = 0;
    int scale = 0;
    bool negative = false;
    std::string digits;

    // Parses "-12.50", "3", "0.05" (a full stop as separator). Throws DatasetError.
    static Bcd FromText(std::string_view text, int precision = 32, int scale = -1);
    // Canonical text with a full stop: "12.5", "0", "-7.25"; "" for a null decimal.
    std::string ToText() const;
    bool operator==(const Bcd&) const = default;
};

struct DateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, msec = 0;
    auto operator<=>(const DateTime&) const = default;
};

// A field value: null or one typed alternative. Texts are UTF-8; blobs are raw bytes.
class Value {
public:
    using Storage = std::variant<std::monostate, std::int64_t, bool, double, Bcd, DateTime, std::string>;

    Value() = default;
    static Value Null() { return Value(); }
    static Value Int(std::int64_t v) { return Value(Storage(v)); }
    static Value Bool(bool v) { return Value(Storage(v)); }
    static Value Float(double v) { return Value(Storage(v)); }
    static Value Decimal(Bcd v) { return Value(Storage(std::move(v))); }
    static Value Stamp(DateTime v) { return Value(Storage(v)); }
    // Raw bytes of a blob; empty is null like the empty text.
    static Value Bytes(std::string v) { return Text(std::move(v)); }
    // The empty text is null (see the header comment).
    static Value Text(std::string v) { return v.empty() ? Value() : Value(Storage(std::move(v))); }

    bool IsNull() const noexcept { return std::holds_alternative<std::monostate>(v_); }
    const Storage& storage() const noexcept { return v_; }
    bool operator==(const Value&) const = default;

private:
    explicit Value(Storage v) : v_(std::move(v)) {}
    Storage v_;
};

enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };
enum class DatasetState { Inactive, Browse, Edit, Insert };

// Stable identity of a row for the life of the dataset's data (survives filter, index, posts).
using RowId = std::uint64_t;

// The whole data of a dataset (fields, base rows, change log): what getCDSData returns and
// setCDSData takes. Cheap to copy (shared, immutable).
class DatasetData {
public:
    DatasetData();
    ~DatasetData();
    DatasetData(const DatasetData&);
    DatasetData& operator=(const DatasetData&);
    bool IsEmpty() const noexcept;  // no field definitions
    struct Impl;
    explicit DatasetData(std::shared_ptr<const Impl> impl);
    const std::shared_ptr<const Impl>& impl() const noexcept { return impl_; }

private:
    std::shared_ptr<const Impl> impl_;
};

class Dataset;
class Cell;

// The stored values of one row image (the current row's values, or its base values), read
// without looking the row up again for each value: obtained once per row from
// Dataset::ViewCurrentRow. Reads are those of Field::TextView and Field::IntegerView. The
// view lasts until the dataset changes or its cursor moves.
class RowView {
public:
    RowView() noexcept = default;  // no row: every read is false
    explicit operator bool() const noexcept { return cells_ != nullptr; }
    // The stored text of a field's value (by field index) without copying it: false when the
    // value is not a stored text (null, a number, a boolean, a date-time) or there is no row.
    bool Text(int field, std::string_view& text) const noexcept;
    // The same for a stored integer (any integer type; not a boolean).
    bool Integer(int field, std::int64_t& value) const noexcept;

private:
    friend class Dataset;
    const Cell* cells_ = nullptr;
    std::uint32_t count_ = 0;
};

// One field bound to its dataset's current row. Obtained from Dataset::FieldByName/Fields;
// valid while the dataset keeps its field definitions.
class Field {
public:
    const FieldDef& Def() const noexcept;
    const std::string& FieldName() const noexcept;
    FieldType DataType() const noexcept;
    int Size() const noexcept;

    // Current row's value. On an empty dataset (no current row) the value is null.
    Value GetValue() const;
    bool IsNull() const;
    std::string AsString() const;    // "" for null; integers in decimal, floats with '.' and 15
                                     // digits, booleans "True"/"False", dates "yyyy-mm-dd", times
                                     // "hh:mm:ss", date-times "yyyy-mm-dd hh:mm:ss", blobs raw
    std::int32_t AsInteger() const;  // 0 for null; text is converted (DatasetError if not a number)
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    DateTime AsDateTime() const;
    std::string AsBytes() const;  // blob content; for texts the UTF-8 bytes

    // The base value of the current row (its value before pending changes). For an inserted
    // row: null. Equals GetValue() for an unmodified row.
    Value OldValue() const;

    // The text of the current row's value (old: of its base value, as OldValue) without
    // copying it, while the dataset is browsing: false when that value is not a stored text
    // (null, a number, a date-time) or a row is being edited. The view lasts until the
    // dataset changes.
    bool TextView(std::string_view& text, bool old = false) const;
    // The same for a stored integer (any integer type; not a boolean).
    bool IntegerView(std::int64_t& value, bool old = false) const;

    // Setters require the Edit or Insert state (DatasetError otherwise). A value of another
    // type is converted to the field's type (DatasetError when it cannot be: a text that is not
    // a number for a number field, an integer out of the field's range, an impossible date).
    // Texts longer than a text field's size are cut to it, never inside a character; the size
    // counts GBK bytes (two per non-ASCII character), for WideString characters; memos are
    // not cut. Floats round to integers; decimals round half away from zero to the scale.
    void SetValue(const Value& v);
    void SetAsString(std::string_view s);
    void SetAsInteger(std::int64_t v);
    void SetAsFloat(double v);
    void SetAsBoolean(bool v);
    void SetAsDateTime(const DateTime& v);
    void Clear();

private:
    friend class Dataset;
    Field(Dataset* ds, int index) : ds_(ds), index_(index) {}
    Dataset* ds_;
    int index_;
};

// Notifications for views over a dataset (the Qt models). Called synchronously after the
// change; a listener must not change the dataset from inside a call.
class DatasetListener {
public:
    virtual ~DatasetListener() = default;
    // Anything that changes the set or order of visible rows or the fields: open, close,
    // load, filter, index, append, post of an insert, delete, cancel of changes.
    virtual void DatasetChanged() {}
    // The values of one visible row changed (a post of an edit), at visible position row.
    virtual void RowChanged(int /*row*/) {}
    // The cursor moved to visible position row (-1 when there is none).
    virtual void CurrentChanged(int /*row*/) {}
};

class Dataset {
public:
    Dataset();
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    // --- structure and opening
    // Creates an open, empty dataset with these fields (a duplicate or empty name is an error).
    void CreateDataSet(std::vector<FieldDef> defs);
    // Loads an XML data packet (bytes as sent; its declared encoding is honoured). On any
    // error throws DatasetError and keeps what the dataset held before. No change pending
    // afterwards (RowState attributes are not applied: every row is a base row). Filter text,
    // filter switch and index names are kept and applied; one that names a field the packet
    // lacks is an error like a malformed packet.
    void LoadFromPacket(std::string_view packet);
    // Writes the current rows (as visible without filter, in index order) as an XML data
    // packet declared "gb2312", through PacketWriter. Posts a pending edit first.
    std::string SaveToPacket() const;
    void Close();  // inactive; fields and rows gone
    bool Active() const noexcept;
    DatasetState State() const noexcept;
    void EmptyDataSet();  // removes all rows and the change log; fields stay

    const std::vector<FieldDef>& FieldDefs() const noexcept;
    int FieldCount() const noexcept;
    Field& Fields(int index);
    // By name without regard to case. FieldByName throws DatasetError naming the field.
    Field& FieldByName(std::string_view name);
    Field* FindField(std::string_view name) noexcept;
    int FieldIndex(std::string_view name) const noexcept;  // -1 when absent

    // --- cursor over the visible rows (filter and index applied, deleted rows hidden)
    int RecordCount() const noexcept;
    bool IsEmpty() const noexcept;
    int CurrentRow() const noexcept;  // 0-based visible position; -1 when empty
    void MoveTo(int row);             // posts first; clamps to the visible rows
    void First();
    void Last();
    void Next();
    void Prior();
    bool Bof() const noexcept;
    bool Eof() const noexcept;
    RowId CurrentRowId() const;  // DatasetError when there is no current row
    bool GotoRowId(RowId id);    // false when that row is not visible
    // The current row's stored values (old: its base values, as Field::OldValue gives them)
    // for reading many of them: none while a row is being edited or inserted, without a
    // current row, and for the base values of an inserted row.
    RowView ViewCurrentRow(bool old = false) const noexcept;
    // Value of a visible row without moving the cursor (for views).
    Value ValueAt(int row, int field) const;
    RowId RowIdAt(int row) const;

    // --- editing
    void Append();  // new row at the end (or its sorted place on post)
    void Insert();  // before the current row; same as Append when indexed
    void Edit();
    void Post();             // no-op in Browse state
    void Cancel();           // drops the pending row edit
    void Delete();           // deletes the current row (DatasetError when empty);
                             // in Insert state drops the new row
    void CheckBrowseMode();  // posts a pending edit or insert

    // --- change log
    int ChangeCount() const noexcept;      // rows with pending changes
    UpdateStatus GetUpdateStatus() const;  // of the current row
    void MergeChangeLog();                 // posts, then the current rows become the base rows
    void CancelUpdates();                  // back to the base rows
    // The change log as a dataset with the same fields, in the order rows reached their
    // current status (a modified row that is then deleted counts from its deletion): a
    // deleted row (status Deleted, base values), an inserted row (Inserted, current values),
    // a modified row as two rows: Unmodified with the base values, then Modified with the
    // current ones. The delta's own GetUpdateStatus tells each row's status. The delta shows
    // its deleted rows and is read-only (Append, Edit, Delete throw).
    std::unique_ptr<Dataset> Delta() const;

    // --- whole data (getCDSData / setCDSData)
    // Neither copies rows: a dataset and the data values and datasets copied from it share
    // their rows until one of them changes them (edit, insert, delete, merge, cancel, empty),
    // which then copies them once for itself; each sees only its own changes.
    DatasetData Data() const;  // posts first (hence non-const in effect on state)
    // Opens with exactly that data (a copy); filter and index stay as set, like LoadFromPacket.
    // Empty data closes the dataset.
    void SetData(const DatasetData& data);
    void CopyFrom(const Dataset& other) { SetData(other.Data()); }

    // --- filter
    // Parses the text at once: an expression that does not parse throws DatasetError (with
    // the 1-based position) and leaves filter and rows as they were. Field names are checked
    // when the filter applies (filtered and open), SetFiltered(true) included. Grammar:
    // comparisons = <> != < > <= >= between field names (any case; [name] for any name),
    // 'texts' ('' for a quote), numbers (a leading - allowed), NULL, TRUE and FALSE;
    // [NOT] LIKE with % (any run) and _ (one character), case-sensitive; [NOT] IN (v, ...);
    // IS [NOT] NULL; AND, OR, NOT, parentheses; keywords in any case. The empty text filters
    // nothing. Comparison rules: see the header comment.
    void SetFilter(std::string_view text);
    const std::string& Filter() const noexcept;
    void SetFiltered(bool on);
    bool Filtered() const noexcept;

    // --- index: field names separated by ';', ascending, stable, by each field's type
    // (comparison rules in the header comment). An unknown field is an error when the dataset
    // is open (checked again on each load). The empty text removes the index.
    void SetIndexFieldNames(std::string_view names);
    const std::string& IndexFieldNames() const noexcept;

    // Finds the first visible row whose fields (names separated by ';') equal the values
    // exactly (texts case-sensitive; a text value matches by text form). Moves there and
    // returns true, or returns false and leaves the cursor.
    bool Locate(std::string_view fieldNames, const std::vector<Value>& values);
    bool Locate(std::string_view fieldName, std::string_view text);

    void AddListener(DatasetListener* l);
    void RemoveListener(DatasetListener* l);

    struct Impl;

private:
    friend class Field;
    std::unique_ptr<Impl> d_;
};

// --- Packet level, for code that streams rows without a dataset (the server).

// The old value a delta writes for a large-object field that is not null (see ReadPacket).
inline constexpr std::string_view kLargeObjectPlaceholder = "big field has value.";

// Field type of a packet FIELD element (fieldtype, SUBTYPE, WIDTH, DECIMALS), the nearest
// dataset type for each of the format's types: i1, i2 SmallInt; ui1, ui2 Word; i4 Integer or
// AutoInc; i8, ui4, ui8 LargeInt; r4, r8 Float or Currency; fixed, fixedFMT BCD; boolean;
// date, time, dateTime, SQLdateTime; string, string.uni (fixed-length with FixedChar or
// FixedWideChar); bin.hex as the large objects or VarBytes. DatasetError, naming the field
// and type, for any other combination.
FieldDef FieldDefFromPacket(std::string_view name, std::string_view fieldtype, std::string_view subtype,
                            int width, int decimals);

// Writes a data packet row by row: `<?xml ... encoding="gb2312" ...?><DATAPACKET
// version="2.0"><METADATA><FIELDS>...</FIELDS><PARAMS/></METADATA><ROWDATA>` ... rows ...
// `</ROWDATA></DATAPACKET>`, in GBK bytes. FIELD elements carry the type fragments of the
// delta writer (decimals as r8, dates as dateTime, bytes as string). Values are written by
// ValueToText; texts are escaped (& < > ' " CR LF) and characters GBK lacks become numeric
// references. A field name must be an XML name (it becomes an attribute name of every ROW):
// the constructor throws DatasetError otherwise; AddRow throws on a wrong value count.
class PacketWriter {
public:
    explicit PacketWriter(std::vector<FieldDef> defs);
    ~PacketWriter();
    void AddRow(const std::vector<Value>& values);  // one value per field, null omitted
    // The same row by row without building Values: BeginRow, then the non-null values in
    // field order (AddText: the text of a field of any type but a binary one, as ValueToText
    // would give it), then EndRow.
    void BeginRow();
    void AddText(int field, std::string_view utf8);
    void AddValue(int field, const Value& v);
    void EndRow();
    std::string Finish();  // the packet bytes; the writer is spent
private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Reads a packet: calls onFields once with the field definitions, then onRow for each ROW
// with its typed values and the RowState attribute (0 when absent). Throws DatasetError on
// any malformed input, with line, column and byte offset. Refuses a DOCTYPE, so it loads no
// entities at all beyond XML's five and character references. Accepted value forms:
// integers in decimal; booleans TRUE/FALSE/1/0 in any case; floats with '.'; date-times
// yyyy-mm-ddThh:mm:ss, yyyymmdd, yyyymmddThh:mm:ssfff, yyyy-mm-dd (a space for the T too);
// times hh:mm:ss[fff]; blobs in Base64. An empty attribute is null.
// A delta does not carry the old value of a large object, only kLargeObjectPlaceholder. In a
// RowState 1 row a Blob or Graphic field may therefore hold exactly that text instead of
// Base64: its value is then Value::Bytes(kLargeObjectPlaceholder), the placeholder's own
// bytes (a memo's placeholder arrives as its text anyway). A reader takes such an old value
// as "changed, content unknown"; it never identifies a row. Anywhere else it is not Base64.
void ReadPacket(std::string_view packet, const std::function<void(const std::vector<FieldDef>&)>& onFields,
                const std::function<void(std::vector<Value>&&, int rowState)>& onRow);

// Text form of a value in packets: integers in decimal, floats shortest round-trip with '.',
// booleans "TRUE"/"FALSE", decimals canonical (Bcd::ToText), dates "yyyy-mm-dd", times
// "hh:mm:ss", date-times "yyyy-mm-ddThh:mm:ss", blob, graphic and byte fields in Base64.
// Field::AsString differs for display (see there); "" for null.
std::string ValueToText(const Value& v, FieldType type);
// The display form of a value, as Field::AsString gives it (for views over ValueAt).
std::string ValueToDisplayText(const Value& v, FieldType type);

}  // namespace korvane::dataset
