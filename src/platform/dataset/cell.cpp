// Compact value storage of the rows.

#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/dataset/dataset_internal.h"

namespace korvane::dataset {

namespace {

// Size of an arena chunk, 1 MiB; a text needing more than a quarter of it is stored apart.
constexpr size_t kChunk = 1 << 20;
static_assert(std::endian::native == std::endian::little, "inline texts are the cell's first bytes");

// A stored text as Cell::ReadPrefixed reads it.
size_t PrefixedSize(size_t n) noexcept { return (n < 255 ? 1 : 5) + n; }

// Writes a length byte for texts below 255 bytes, otherwise the byte 255 and a four-byte length. A
// 254-byte text thus fills 255 bytes and a 255-byte one 260. The caller provides PrefixedSize
// bytes and has checked the size, as the length is cut to 32 bits here.
void WritePrefixed(char* p, std::string_view s) noexcept {
    if (s.size() < 255) {
        *p++ = static_cast<char>(s.size());
    } else {
        *p++ = static_cast<char>(255);
        const auto n = static_cast<std::uint32_t>(s.size());
        std::memcpy(p, &n, 4);
        p += 4;
    }
    std::memcpy(p, s.data(), s.size());
}

void CheckTextSize(std::string_view s) {
    if (s.size() > UINT32_MAX) throw DatasetError("a value of more than 4 GiB");
}

// The caller owns the array; Cell::Release frees it with delete[].
const char* HeapText(std::string_view s) {
    CheckTextSize(s);
    char* p = new char[PrefixedSize(s.size())];
    WritePrefixed(p, s);
    return p;
}

// A date-time in 52 bits when every part is in its usual range (the year as 16 bits).
bool PackStamp(const DateTime& t, std::uint64_t& out) noexcept {
    // The limits are the widths of the bit fields, not calendar rules: month 15 packs, month 16
    // does not, and FromValue then boxes the DateTime.
    if (t.year < INT16_MIN || t.year > INT16_MAX || t.month < 0 || t.month > 15 || t.day < 0 || t.day > 31 ||
        t.hour < 0 || t.hour > 31 || t.minute < 0 || t.minute > 63 || t.second < 0 || t.second > 63 ||
        t.msec < 0 || t.msec > 1023)
        return false;
    // The cast to uint16_t keeps a negative year from spreading ones over the higher parts.
    // UnpackStamp's int16_t cast brings the sign back: -1 is stored as 0xFFFF.
    out = std::uint64_t{static_cast<std::uint16_t>(t.year)} | std::uint64_t(t.month) << 16 |
          std::uint64_t(t.day) << 20 | std::uint64_t(t.hour) << 25 | std::uint64_t(t.minute) << 30 |
          std::uint64_t(t.second) << 36 | std::uint64_t(t.msec) << 42;
    return true;
}

DateTime UnpackStamp(std::uint64_t p) noexcept {
    return DateTime{static_cast<std::int16_t>(p & 0xFFFF),
                    int(p >> 16 & 0xF),
                    int(p >> 20 & 0x1F),
                    int(p >> 25 & 0x1F),
                    int(p >> 30 & 0x3F),
                    int(p >> 36 & 0x3F),
                    int(p >> 42 & 0x3FF)};
}

}  // namespace

// The returned pointer stays good while the arena keeps its chunks: chunks_ holds pointers, so its
// growth does not move the texts.
const char* Arena::Copy(std::string_view s) {
    CheckTextSize(s);
    const size_t need = PrefixedSize(s.size());
    if (need > kChunk / 4) {  // large texts get a chunk of their own
        // The open chunk is left as it is, so small texts go on filling it.
        auto big = std::make_unique<char[]>(need);
        WritePrefixed(big.get(), s);
        chunks_.push_back(std::move(big));
        bytes_ += need;
        return chunks_.back().get();
    }
    // The rest of the old chunk is given up. That is less than a quarter of it, as larger texts
    // went elsewhere.
    if (left_ < need) {
        chunks_.push_back(std::make_unique<char[]>(kChunk));
        next_ = chunks_.back().get();
        left_ = kChunk;
        bytes_ += kChunk;
    }
    char* p = next_;
    WritePrefixed(p, s);
    next_ += need;
    left_ -= need;
    return p;
}

Cell Cell::FromValue(const Value& v) {
    Cell c;
    const auto& s = v.storage();
    if (auto* i = std::get_if<std::int64_t>(&s)) {
        return Int(*i);
    } else if (auto* b = std::get_if<bool>(&s)) {
        c.Set(Tag::Bool, *b ? 1 : 0);
    } else if (auto* d = std::get_if<double>(&s)) {
        const auto bits = std::bit_cast<std::uint64_t>(*d);
        // A double whose low byte is zero loses nothing in 56 bits: 1.5 is 0x3FF8000000000000 and
        // stays inline, while 0.1 ends in 0x9A and is boxed.
        if ((bits & 0xFF) == 0)
            c.Set(Tag::Float, bits >> 8);
        else
            c.SetPointer(Tag::Float, new double(*d));
    } else if (auto* t = std::get_if<std::string>(&s)) {
        // Empty text is stored as null, so the two cannot be told apart afterwards.
        if (t->empty()) return c;
        if (t->size() <= Cell::kInline)
            c.SetInline(*t);
        else
            c.SetPointer(Tag::Heap, HeapText(*t));
    } else if (auto* x = std::get_if<Bcd>(&s)) {
        c.SetPointer(Tag::Decimal, new Bcd(*x));
    } else if (auto* dt = std::get_if<DateTime>(&s)) {
        std::uint64_t packed;
        if (PackStamp(*dt, packed))
            c.Set(Tag::Stamp, packed);
        else
            c.SetPointer(Tag::Stamp, new DateTime(*dt));
    }
    return c;
}

void Cell::Release() noexcept {
    if (Owned()) {
        // The pointer is deleted as the type it was allocated with, the heap text as an array.
        switch (tag()) {
            case Tag::Heap:
                delete[] Pointer<char>();
                break;
            case Tag::Decimal:
                delete Pointer<Bcd>();
                break;
            case Tag::Int:
                delete Pointer<std::int64_t>();
                break;
            case Tag::Float:
                delete Pointer<double>();
                break;
            case Tag::Stamp:
                delete Pointer<DateTime>();
                break;
            default:
                break;
        }
    }
    w_ = 0;
}

// What the cell held before is overwritten, not freed, so the caller has to release it first.
// Inline and borrowed cells are copied as bits; a borrowed text still points into its arena, which
// has to outlive the copy.
void Cell::CopyFrom(const Cell& o) {
    w_ = o.w_;
    if (!o.Owned()) return;
    w_ = 0;  // nothing owned until the copy is made
    switch (o.tag()) {
        case Tag::Heap:
            SetPointer(Tag::Heap, HeapText(o.Text()));
            break;
        case Tag::Decimal:
            SetPointer(Tag::Decimal, new Bcd(*o.Pointer<Bcd>()));
            break;
        case Tag::Int:
            SetPointer(Tag::Int, new std::int64_t(*o.Pointer<std::int64_t>()));
            break;
        case Tag::Float:
            SetPointer(Tag::Float, new double(*o.Pointer<double>()));
            break;
        case Tag::Stamp:
            SetPointer(Tag::Stamp, new DateTime(*o.Pointer<DateTime>()));
            break;
        default:
            break;
    }
}

Value Cell::ToValue() const {
    switch (tag()) {
        case Tag::Null:
            return Value();
        case Tag::Int:
            return Value::Int(AsInt());
        case Tag::Bool:
            return Value::Bool((w_ & 1) != 0);
        case Tag::Float:
            return Value::Float(Owned() ? *Pointer<double>() : std::bit_cast<double>((w_ & kPayload) << 8));
        case Tag::Inline:
        case Tag::Heap:
        case Tag::Borrowed:
            return Value::Text(std::string(Text()));
        case Tag::Decimal:
            return Value::Decimal(*Pointer<Bcd>());
        case Tag::Stamp:
            return Value::Stamp(Owned() ? *Pointer<DateTime>() : UnpackStamp(w_ & kPayload));
    }
    return Value();
}

bool Cell::operator==(const Cell& o) const {
    // Compared by content, since the same text may be on the heap in one cell and in an arena in
    // the other.
    if (IsText() && o.IsText()) return Text() == o.Text();
    if (tag() != o.tag()) return false;
    // Each value has one form (inline when it fits), so an inline and a boxed cell differ.
    if (Owned() != o.Owned()) return false;
    if (!Owned()) return w_ == o.w_;
    switch (tag()) {
        case Tag::Decimal:
            return *Pointer<Bcd>() == *o.Pointer<Bcd>();
        case Tag::Int:
            return *Pointer<std::int64_t>() == *o.Pointer<std::int64_t>();
        case Tag::Float:
            // Bitwise, like the w_ comparison for inline doubles: a NaN equals a NaN with the same
            // bits, so a row holding one can still be recognised as unchanged.
            return std::memcmp(Pointer<double>(), o.Pointer<double>(), sizeof(double)) == 0;
        case Tag::Stamp:
            return *Pointer<DateTime>() == *o.Pointer<DateTime>();
        default:
            return false;
    }
}

RowCells::RowCells(Cells&& cells) {
    if (cells.empty()) return;
    p_ = new Cell[cells.size()];
    n_ = static_cast<std::uint32_t>(cells.size());
    owned_ = true;
    // Moving hands over boxed values instead of copying them.
    std::move(cells.begin(), cells.end(), p_);
}

RowCells::RowCells(const RowCells& o) : p_(o.p_), n_(o.n_), owned_(o.owned_) {
    if (!owned_) return;  // a shared row stays shared
    p_ = new Cell[n_];
    std::copy(o.begin(), o.end(), p_);
}

void RowCells::Free() noexcept {
    if (owned_) delete[] p_;
    p_ = nullptr;
    n_ = 0;
    owned_ = false;
}

bool RowCells::operator==(const Cells& o) const noexcept {
    // With both ends given, rows of different length are unequal.
    return std::equal(begin(), end(), o.begin(), o.end());
}

namespace internal {

int CompareCells(const Cell& a, FieldType ta, const Cell& b, FieldType tb) {
    const bool na = a.IsNull(), nb = b.IsNull();
    // Null sorts before a value, and two nulls tie.
    if (na || nb) return na && nb ? 0 : na ? -1 : 1;
    // Text goes by bytes whatever the field types, so "10" comes before "9".
    if (a.IsText() && b.IsText()) {
        int c = a.Text().compare(b.Text());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.tag() == Cell::Tag::Int && b.tag() == Cell::Tag::Int) {
        auto x = a.AsInt(), y = b.AsInt();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return CompareValues(a.ToValue(), ta, b.ToValue(), tb);
}

}  // namespace internal
}  // namespace korvane::dataset
