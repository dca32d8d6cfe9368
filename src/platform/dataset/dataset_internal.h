#pragma once
// Internals of the client dataset shared by its source files and its tests.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/text/base64.h"

namespace korvane::dataset {

// Bump storage for the texts of a loaded packet: one allocation per megabyte instead of one
// per value. Immutable once loaded; shared by every copy of the data that points into it.
class Arena {
public:
    const char* Copy(std::string_view s);
    size_t Bytes() const noexcept { return bytes_; }

private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    size_t left_ = 0;
    size_t bytes_ = 0;
};

// One stored value in 16 bytes: integers, floats, booleans and date-times inline, texts of up
// to 14 bytes inline, longer texts owned on the heap or borrowed from an Arena, decimals on
// the heap. A 100,000-row packet would take several times its size as Values.
class Cell {
public:
    enum class Tag : std::uint8_t { Null, Int, Bool, Float, Inline, Heap, Borrowed, Decimal, Stamp };

    Cell() noexcept { Clear(); }
    ~Cell() {
        if (raw_[15] >= static_cast<unsigned char>(Tag::Heap)) Release();
    }
    Cell(const Cell& o) { CopyFrom(o); }
    Cell(Cell&& o) noexcept {
        std::memcpy(raw_, o.raw_, sizeof raw_);
        o.Clear();
    }
    Cell& operator=(const Cell& o) {
        if (this != &o) {
            Release();
            CopyFrom(o);
        }
        return *this;
    }
    Cell& operator=(Cell&& o) noexcept {
        if (this != &o) {
            Release();
            std::memcpy(raw_, o.raw_, sizeof raw_);
            o.Clear();
        }
        return *this;
    }

    static Cell FromValue(const Value& v);
    static Cell Int(std::int64_t i) noexcept;
    // A text (not empty) that lives in an arena for as long as the cell.
    static Cell Borrowed(std::string_view s, Arena& arena);

    Tag tag() const noexcept { return static_cast<Tag>(raw_[15]); }
    bool IsNull() const noexcept { return tag() == Tag::Null; }
    bool IsText() const noexcept {
        return tag() == Tag::Inline || tag() == Tag::Heap || tag() == Tag::Borrowed;
    }
    std::string_view Text() const noexcept;  // "" unless IsText
    std::int64_t AsInt() const noexcept;     // Tag::Int only
    Value ToValue() const;
    bool operator==(const Cell& o) const;

private:
    void Clear() noexcept { std::memset(raw_, 0, sizeof raw_); }
    void Release() noexcept;
    void CopyFrom(const Cell& o);
    void SetTag(Tag t) noexcept { raw_[15] = static_cast<unsigned char>(t); }
    template <typename T>
    T Get(size_t at = 0) const noexcept {
        T v;
        std::memcpy(&v, raw_ + at, sizeof v);
        return v;
    }
    template <typename T>
    void Put(const T& v, size_t at = 0) noexcept {
        std::memcpy(raw_ + at, &v, sizeof v);
    }

    // [0..7] pointer or number, [8..11] text length, [0..13] inline text, [14] inline length, [15] tag
    alignas(8) unsigned char raw_[16];
};

using Cells = std::vector<Cell>;

// The base values of a row: one pointer, as only modified rows have any and a loaded packet
// holds none, so that an unmodified row does not carry an empty vector.
class BaseCells {
public:
    BaseCells() = default;
    BaseCells(const BaseCells& o) : p_(o.p_ ? std::make_unique<Cells>(*o.p_) : nullptr) {}
    BaseCells(BaseCells&&) noexcept = default;
    BaseCells& operator=(const BaseCells& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<Cells>(*o.p_) : nullptr;
        return *this;
    }
    BaseCells& operator=(BaseCells&&) noexcept = default;
    BaseCells& operator=(Cells&& c) {
        if (c.empty())
            p_.reset();
        else
            p_ = std::make_unique<Cells>(std::move(c));
        return *this;
    }
    bool empty() const noexcept { return !p_ || p_->empty(); }
    const Cell& operator[](size_t i) const noexcept { return (*p_)[i]; }
    void clear() noexcept { p_.reset(); }
    Cells Copy() const { return p_ ? *p_ : Cells{}; }
    // Moves the values out and leaves none.
    Cells Take() noexcept {
        Cells c = p_ ? std::move(*p_) : Cells{};
        p_.reset();
        return c;
    }

private:
    std::unique_ptr<Cells> p_;
};

// One stored row. A deleted row keeps its base values in `cur` and is hidden from views.
struct Row {
    RowId id = 0;
    UpdateStatus status = UpdateStatus::Unmodified;
    std::uint64_t seq = 0;  // when the row reached its status: the order of the change log
    Cells cur;              // current values
    BaseCells base;         // base values of a modified row; empty otherwise
};

// The rows of a dataset, shared between copies of its data until one of them changes them:
// a copy (getCDSData, setCDSData, the scratch copy of a delta) costs no row copies. Reads go
// through the const members; Mut() unshares first, so take row references only from it.
class RowStore {
public:
    const Row& operator[](size_t i) const noexcept { return (*p_)[i]; }
    size_t size() const noexcept { return p_ ? p_->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    auto begin() const noexcept { return All().begin(); }
    auto end() const noexcept { return All().end(); }
    const Row& back() const noexcept { return p_->back(); }
    std::vector<Row>& Mut() {
        if (!p_)
            p_ = std::make_shared<std::vector<Row>>();
        else if (p_.use_count() > 1)  // a count of 1: no other copy exists to see the change
            p_ = std::make_shared<std::vector<Row>>(*p_);
        return *p_;
    }
    bool SharedWith(const RowStore& o) const noexcept { return p_ && p_ == o.p_; }

private:
    const std::vector<Row>& All() const noexcept {
        static const std::vector<Row> none;
        return p_ ? *p_ : none;
    }
    std::shared_ptr<std::vector<Row>> p_;
};

struct DatasetData::Impl {
    std::vector<FieldDef> defs;
    RowStore rows;  // physical order
    RowId nextId = 1;
    std::uint64_t nextSeq = 1;
    bool delta = false;  // rows of a delta: deleted rows are visible, nothing can be edited
    std::vector<std::shared_ptr<const Arena>> arenas;  // what borrowed cells point into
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
int CompareCells(const Cell& a, FieldType ta, const Cell& b, FieldType tb);
int CompareBcd(const Bcd& a, const Bcd& b) noexcept;
double BcdToDouble(const Bcd& b);

inline std::string Base64Encode(std::string_view bytes) { return korvane::text::Base64Encode(bytes); }
// Blob values in packets: whitespace may wrap them, any other stray character makes them
// not Base64.
inline bool Base64Decode(std::string_view encoded, std::string& out) {
    return korvane::text::Base64Decode(encoded, out, korvane::text::Base64Junk::SkipSpaces);
}

// XML escaping of the data packets: cut at the first NUL, then & < > ' " CR LF TAB.
std::string XmlEscape(std::string_view s);
// The fieldtype fragment of a FIELD element (inner quotes included, as the wire wants it).
std::string TypeFragment(const FieldDef& def);
std::string Lower(std::string_view s);

// --- filter (filter.cpp)
class Filter;
// Parses the text; binds field names when defs is given (an unknown name is an error).
// Throws DatasetError with the 1-based position of the fault.
std::shared_ptr<const Filter> CompileFilter(std::string_view text, const std::vector<FieldDef>* defs);
bool FilterMatches(const Filter& f, const Cells& row);

// --- packets (packet.cpp): the reader hands over each value as it is decoded.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    virtual void Fields(const std::vector<FieldDef>& defs) = 0;
    virtual void BeginRow() = 0;
    virtual void Text(int field, std::string_view utf8) = 0;  // text fields, not empty
    virtual void Typed(int field, Value&& v) = 0;             // every other field, not null
    virtual void Int(int field, std::int64_t v) { Typed(field, Value::Int(v)); }  // integer fields
    // Bytes read so far and in all: lets a sink size its storage after the first rows.
    virtual void Progress(size_t /*done*/, size_t /*total*/) {}
    // Whether a Blob or Graphic field of a RowState 1 row may hold kLargeObjectPlaceholder
    // (handed over through Typed as those bytes) instead of Base64; ReadPacket's sink does.
    virtual bool TakesLargeObjectPlaceholder() const { return false; }
    virtual void EndRow(int rowState) = 0;
};
void ReadPacketInto(std::string_view packet, PacketSink& sink);

}  // namespace internal
}  // namespace korvane::dataset
