// Compact value storage of the rows.

#include "platform/dataset/dataset_internal.h"

namespace korvane::dataset {

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kInline = 14;

struct PackedStamp {
    std::int16_t year;
    std::int8_t month, day, hour, minute, second;
    std::int16_t msec;
};

}  // namespace

const char* Arena::Copy(std::string_view s) {
    if (s.size() > kChunk / 4) {  // large texts get a chunk of their own
        auto big = std::make_unique<char[]>(s.size());
        std::memcpy(big.get(), s.data(), s.size());
        chunks_.push_back(std::move(big));
        bytes_ += s.size();
        return chunks_.back().get();
    }
    if (left_ < s.size()) {
        chunks_.push_back(std::make_unique<char[]>(kChunk));
        next_ = chunks_.back().get();
        left_ = kChunk;
        bytes_ += kChunk;
    }
    char* p = next_;
    std::memcpy(p, s.data(), s.size());
    next_ += s.size();
    left_ -= s.size();
    return p;
}

Cell Cell::Int(std::int64_t i) noexcept {
    Cell c;
    c.Put(i);
    c.SetTag(Tag::Int);
    return c;
}

Cell Cell::Borrowed(std::string_view s, Arena& arena) {
    Cell c;
    if (s.empty()) return c;
    if (s.size() <= kInline) {
        std::memcpy(c.raw_, s.data(), s.size());
        c.raw_[14] = static_cast<unsigned char>(s.size());
        c.SetTag(Tag::Inline);
        return c;
    }
    c.Put(arena.Copy(s));
    c.Put(static_cast<std::uint32_t>(s.size()), 8);
    c.SetTag(Tag::Borrowed);
    return c;
}

Cell Cell::FromValue(const Value& v) {
    Cell c;
    const auto& s = v.storage();
    if (auto* i = std::get_if<std::int64_t>(&s)) {
        c.Put(*i);
        c.SetTag(Tag::Int);
    } else if (auto* b = std::get_if<bool>(&s)) {
        c.raw_[0] = *b;
        c.SetTag(Tag::Bool);
    } else if (auto* d = std::get_if<double>(&s)) {
        c.Put(*d);
        c.SetTag(Tag::Float);
    } else if (auto* t = std::get_if<std::string>(&s)) {
        if (t->empty()) return c;
        if (t->size() <= kInline) {
            std::memcpy(c.raw_, t->data(), t->size());
            c.raw_[14] = static_cast<unsigned char>(t->size());
            c.SetTag(Tag::Inline);
        } else {
            if (t->size() > UINT32_MAX) throw DatasetError("a value of more than 4 GiB");
            char* p = new char[t->size()];
            std::memcpy(p, t->data(), t->size());
            c.Put(static_cast<const char*>(p));
            c.Put(static_cast<std::uint32_t>(t->size()), 8);
            c.SetTag(Tag::Heap);
        }
    } else if (auto* x = std::get_if<Bcd>(&s)) {
        c.Put(static_cast<const Bcd*>(new Bcd(*x)));
        c.SetTag(Tag::Decimal);
    } else if (auto* dt = std::get_if<DateTime>(&s)) {
        PackedStamp p{static_cast<std::int16_t>(dt->year),  static_cast<std::int8_t>(dt->month),
                      static_cast<std::int8_t>(dt->day),    static_cast<std::int8_t>(dt->hour),
                      static_cast<std::int8_t>(dt->minute), static_cast<std::int8_t>(dt->second),
                      static_cast<std::int16_t>(dt->msec)};
        c.Put(p);
        c.SetTag(Tag::Stamp);
    }
    return c;
}

void Cell::Release() noexcept {
    if (tag() == Tag::Heap) delete[] Get<const char*>();
    if (tag() == Tag::Decimal) delete Get<const Bcd*>();
}

void Cell::CopyFrom(const Cell& o) {
    Clear();
    if (o.tag() == Tag::Heap) {
        std::string_view t = o.Text();
        char* p = new char[t.size()];
        std::memcpy(p, t.data(), t.size());
        Put(static_cast<const char*>(p));
        Put(static_cast<std::uint32_t>(t.size()), 8);
        SetTag(Tag::Heap);
    } else if (o.tag() == Tag::Decimal) {
        Put(static_cast<const Bcd*>(new Bcd(*o.Get<const Bcd*>())));
        SetTag(Tag::Decimal);
    } else {
        std::memcpy(raw_, o.raw_, sizeof raw_);
    }
}

std::string_view Cell::Text() const noexcept {
    switch (tag()) {
        case Tag::Inline:
            return std::string_view(reinterpret_cast<const char*>(raw_), raw_[14]);
        case Tag::Heap:
        case Tag::Borrowed:
            return std::string_view(Get<const char*>(), Get<std::uint32_t>(8));
        default:
            return {};
    }
}

std::int64_t Cell::AsInt() const noexcept { return Get<std::int64_t>(); }

Value Cell::ToValue() const {
    switch (tag()) {
        case Tag::Null:
            return Value();
        case Tag::Int:
            return Value::Int(Get<std::int64_t>());
        case Tag::Bool:
            return Value::Bool(raw_[0] != 0);
        case Tag::Float:
            return Value::Float(Get<double>());
        case Tag::Inline:
        case Tag::Heap:
        case Tag::Borrowed:
            return Value::Text(std::string(Text()));
        case Tag::Decimal:
            return Value::Decimal(*Get<const Bcd*>());
        case Tag::Stamp: {
            auto p = Get<PackedStamp>();
            return Value::Stamp(DateTime{p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec});
        }
    }
    return Value();
}

bool Cell::operator==(const Cell& o) const {
    if (IsText() && o.IsText()) return Text() == o.Text();
    if (tag() != o.tag()) return false;
    switch (tag()) {
        case Tag::Null:
            return true;
        case Tag::Bool:
            return raw_[0] == o.raw_[0];
        case Tag::Decimal:
            return *Get<const Bcd*>() == *o.Get<const Bcd*>();
        default:
            return std::memcmp(raw_, o.raw_, 14) == 0;
    }
}

namespace internal {

int CompareCells(const Cell& a, FieldType ta, const Cell& b, FieldType tb) {
    const bool na = a.IsNull(), nb = b.IsNull();
    if (na || nb) return na && nb ? 0 : na ? -1 : 1;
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
