#pragma once
// Internals of the client dataset shared by its source files and its tests.

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/text/base64.h"

namespace korvane::dataset {

class Arena;

// One stored value in 8 bytes: the low 7 hold the payload, the top byte the tag (kind, whether
// the cell owns a heap block, and the length of an inline text). Inline: integers of up to 56
// bits, booleans, floats whose lowest mantissa byte is zero, date-times in their usual ranges,
// texts of up to 7 bytes. Anything else is boxed on the heap; longer texts live on the heap or
// in an Arena behind their length. A 100,000-row packet would take several times its size as
// Values, and twice as much with 16-byte cells.
class Cell {
public:
    enum class Tag : std::uint8_t { Null, Int, Bool, Float, Inline, Heap, Borrowed, Decimal, Stamp };

    Cell() noexcept = default;
    ~Cell() {
        if (w_ & kOwned) Release();
    }
    Cell(const Cell& o) { CopyFrom(o); }
    Cell(Cell&& o) noexcept : w_(o.w_) { o.w_ = 0; }
    Cell& operator=(const Cell& o) {
        if (this != &o) {
            if (w_ & kOwned) Release();
            CopyFrom(o);
        }
        return *this;
    }
    Cell& operator=(Cell&& o) noexcept {
        if (this != &o) {
            if (w_ & kOwned) Release();
            w_ = o.w_;
            o.w_ = 0;
        }
        return *this;
    }

    static Cell FromValue(const Value& v);
    static Cell Int(std::int64_t i) {
        Cell c;
        if (static_cast<std::int64_t>(static_cast<std::uint64_t>(i) << 8) >> 8 == i)  // fits in 56 bits
            c.Set(Tag::Int, static_cast<std::uint64_t>(i));
        else
            c.SetPointer(Tag::Int, new std::int64_t(i));
        return c;
    }
    // A text that lives in an arena for as long as the cell; the empty text is null.
    static Cell Borrowed(std::string_view s, Arena& arena);

    Tag tag() const noexcept { return static_cast<Tag>((w_ >> 56) & 0x0F); }
    bool IsNull() const noexcept { return tag() == Tag::Null; }
    bool IsText() const noexcept {
        return tag() == Tag::Inline || tag() == Tag::Heap || tag() == Tag::Borrowed;
    }
    // Inline: the delta writer and the row views read every value through them.
    std::string_view Text() const noexcept {  // "" unless IsText
        switch (tag()) {
            case Tag::Inline:
                return std::string_view(reinterpret_cast<const char*>(&w_), w_ >> kLengthShift);
            case Tag::Heap:
            case Tag::Borrowed:
                return ReadPrefixed(Pointer<char>());
            default:
                return {};
        }
    }
    std::int64_t AsInt() const noexcept {  // Tag::Int only
        if (Owned()) return *Pointer<std::int64_t>();
        return static_cast<std::int64_t>(w_ << 8) >> 8;
    }
    Value ToValue() const;
    bool operator==(const Cell& o) const;

private:
    static constexpr std::uint64_t kPayload = (std::uint64_t{1} << 56) - 1;
    static constexpr std::uint64_t kOwned = std::uint64_t{1} << 60;
    static constexpr int kLengthShift = 61;

    void Release() noexcept;
    void CopyFrom(const Cell& o);
    void Set(Tag t, std::uint64_t payload, bool owned = false) noexcept {
        w_ = (payload & kPayload) | std::uint64_t{static_cast<std::uint8_t>(t)} << 56 | (owned ? kOwned : 0);
    }
    // User-space addresses of this platform take at most 56 bits.
    void SetPointer(Tag t, const void* p) noexcept {
        assert((reinterpret_cast<std::uintptr_t>(p) & ~kPayload) == 0);
        Set(t, reinterpret_cast<std::uintptr_t>(p), t != Tag::Borrowed);
    }
    static constexpr size_t kInline = 7;
    // A stored text is its length and then its bytes: one byte for a length under 255, else
    // 255 and four bytes.
    static std::string_view ReadPrefixed(const char* p) noexcept {
        size_t n = static_cast<unsigned char>(*p++);
        if (n == 255) {
            std::uint32_t big;
            std::memcpy(&big, p, 4);
            n = big;
            p += 4;
        }
        return {p, n};
    }
    // Up to seven bytes, loaded without a call: two overlapping words from four bytes on.
    void SetInline(std::string_view s) noexcept {
        const char* p = s.data();
        const size_t n = s.size();
        std::uint64_t v = 0;
        if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            v = a | std::uint64_t{b} << ((n - 4) * 8);
        } else if (n > 0) {
            v = static_cast<unsigned char>(p[0]);
            if (n > 1) v |= std::uint64_t{static_cast<unsigned char>(p[1])} << 8;
            if (n > 2) v |= std::uint64_t{static_cast<unsigned char>(p[2])} << 16;
        } else {
            w_ = 0;
            return;
        }
        Set(Tag::Inline, v);
        w_ |= std::uint64_t{n} << kLengthShift;
    }
    template <typename T>
    const T* Pointer() const noexcept {
        return reinterpret_cast<const T*>(static_cast<std::uintptr_t>(w_ & kPayload));
    }
    bool Owned() const noexcept { return (w_ & kOwned) != 0; }

    std::uint64_t w_ = 0;
};
static_assert(sizeof(Cell) == 8);

// Bump storage for the texts of a loaded packet: one allocation per megabyte instead of one
// per value. Immutable once loaded; shared by every copy of the data that points into it.
// Each text is stored behind its length, so that a cell needs only its address. The packet's
// rows keep their cells here too, one block for all of them (see RowCells).
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    const char* Copy(std::string_view s);
    size_t Bytes() const noexcept { return bytes_; }
    std::vector<Cell>& Block() noexcept { return block_; }

private:
    std::vector<Cell> block_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    size_t left_ = 0;
    size_t bytes_ = 0;
};

inline Cell Cell::Borrowed(std::string_view s, Arena& arena) {
    Cell c;
    if (s.size() <= kInline)
        c.SetInline(s);
    else
        c.SetPointer(Tag::Borrowed, arena.Copy(s));
    return c;
}

using Cells = std::vector<Cell>;

// The current or base values of a row: an array of its own, or a row of a loaded packet's
// block in an Arena, which every copy of the row shares (the block never changes, and whoever
// holds the row holds the arena). A change replaces the whole row, so no cell is written in
// place. 16 bytes, and no allocation per loaded row.
class RowCells {
public:
    RowCells() noexcept = default;
    explicit RowCells(Cells&& cells);
    static RowCells Shared(const Cell* cells, size_t n) noexcept {
        RowCells r;
        r.p_ = const_cast<Cell*>(cells);
        r.n_ = static_cast<std::uint32_t>(n);
        return r;
    }
    RowCells(const RowCells& o);
    RowCells(RowCells&& o) noexcept : p_(o.p_), n_(o.n_), owned_(o.owned_) {
        o.p_ = nullptr;
        o.n_ = 0;
        o.owned_ = false;
    }
    RowCells& operator=(const RowCells& o) {
        if (this != &o) *this = RowCells(o);
        return *this;
    }
    RowCells& operator=(RowCells&& o) noexcept {
        if (this != &o) {
            Free();
            p_ = o.p_;
            n_ = o.n_;
            owned_ = o.owned_;
            o.p_ = nullptr;
            o.n_ = 0;
            o.owned_ = false;
        }
        return *this;
    }
    ~RowCells() {
        if (owned_) Free();
    }

    size_t size() const noexcept { return n_; }
    bool empty() const noexcept { return n_ == 0; }
    const Cell& operator[](size_t i) const noexcept { return p_[i]; }
    const Cell* begin() const noexcept { return p_; }
    const Cell* end() const noexcept { return p_ + n_; }
    bool operator==(const Cells& o) const noexcept;

private:
    void Free() noexcept;

    Cell* p_ = nullptr;
    std::uint32_t n_ = 0;
    bool owned_ = false;
};

// The base values of a row: one pointer, as only modified rows have any and a loaded packet
// holds none, so that an unmodified row does not carry an empty row of values.
class BaseCells {
public:
    BaseCells() = default;
    BaseCells(const BaseCells& o) : p_(o.p_ ? std::make_unique<RowCells>(*o.p_) : nullptr) {}
    BaseCells(BaseCells&&) noexcept = default;
    BaseCells& operator=(const BaseCells& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<RowCells>(*o.p_) : nullptr;
        return *this;
    }
    BaseCells& operator=(BaseCells&&) noexcept = default;
    BaseCells& operator=(RowCells&& c) {
        if (c.empty())
            p_.reset();
        else
            p_ = std::make_unique<RowCells>(std::move(c));
        return *this;
    }
    bool empty() const noexcept { return !p_ || p_->empty(); }
    const Cell& operator[](size_t i) const noexcept { return (*p_)[i]; }
    const RowCells* get() const noexcept { return p_.get(); }
    void clear() noexcept { p_.reset(); }
    RowCells Copy() const { return p_ ? *p_ : RowCells{}; }
    // Moves the values out and leaves none.
    RowCells Take() noexcept {
        RowCells c = p_ ? std::move(*p_) : RowCells{};
        p_.reset();
        return c;
    }

private:
    std::unique_ptr<RowCells> p_;
};

// One stored row. A deleted row keeps its base values in `cur` and is hidden from views.
struct Row {
    RowId id = 0;
    UpdateStatus status = UpdateStatus::Unmodified;
    std::uint64_t seq = 0;  // when the row reached its status: the order of the change log
    RowCells cur;           // current values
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
bool FilterMatches(const Filter& f, const RowCells& row);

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
