// The delta packet writer of BillXmlEx.h (kept apart from the codecs, which need no dataset).
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/text/gbkxml.h"
#include "platform/text/text.h"
#include "server/BillXmlEx.h"
#include "server/ServerPackage.h"

namespace korvane {
namespace {

using dataset::FieldType;
using dataset::UpdateStatus;
using dataset::Value;

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="gb2312" standalone="yes"?>)";
constexpr std::string_view kBigFieldMark = "big field has value.";

bool IsMemo(FieldType t) { return t == FieldType::Memo || t == FieldType::FmtMemo; }
bool IsBinaryLob(FieldType t) { return t == FieldType::Blob || t == FieldType::Graphic; }

bool IsByteValue(FieldType t) { return t == FieldType::Bytes || t == FieldType::VarBytes; }

bool IsEscaped(FieldType t) {
    switch (t) {
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::WideString:
        case FieldType::Memo:
        case FieldType::FmtMemo:
            return true;
        default:
            return false;
    }
}

void AppendTypeFragment(const dataset::FieldDef& def, std::string& out) {
    switch (def.type) {
        case FieldType::SmallInt:
            out += "i2";
            return;
        case FieldType::Integer:
        case FieldType::Word:
            out += "i4";
            return;
        case FieldType::AutoInc:
            out += R"(i4" SUBTYPE="Autoinc" readonly="true)";
            return;
        case FieldType::LargeInt:
            out += "i8";
            return;
        case FieldType::Boolean:
            out += "boolean";
            return;
        case FieldType::Float:
        case FieldType::Currency:
        case FieldType::BCD:
            out += "r8";
            return;
        case FieldType::Date:
        case FieldType::DateTime:
            out += "dateTime";
            return;
        case FieldType::Time:
            out += "time";
            return;
        case FieldType::Blob:
        case FieldType::Graphic:
            out += R"(bin.hex" SUBTYPE="Binary)";
            return;
        case FieldType::Memo:
        case FieldType::FmtMemo:
            out += R"(bin.hex" SUBTYPE="Text)";
            return;
        case FieldType::FixedChar:
            break;
        default:
            if (!def.fixedLength) {
                out += R"(string" WIDTH=")";
                out += std::to_string(def.size);
                return;
            }
    }
    out += R"(string" SUBTYPE="FixedChar" WIDTH=")";
    out += std::to_string(def.size);
}

void AppendTwo(std::string& out, int v) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%02d", v);
    out.append(buf, n);
}

void AppendDate(std::string& out, const dataset::DateTime& d) {
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    out.append(buf, n);
}

void AppendTime(std::string& out, const dataset::DateTime& d) {
    AppendTwo(out, d.hour);
    out += ':';
    AppendTwo(out, d.minute);
    out += ':';
    AppendTwo(out, d.second);
}

template <typename T>
void AppendNumber(std::string& out, T v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, p - buf);
}

// What AppendXmlEscaped escapes, for writing text straight into the GBK packet.
constexpr text::XmlEntities kRaw{};
constexpr text::XmlEntities kEntities = text::PacketEntities();

// The value text of a non-null value, escaped where its field type asks for it; texts in GBK
// when `gbk` (every other value text is ASCII).
void AppendValueText(std::string& out, const Value& v, FieldType type, bool gbk) {
    struct Visitor {
        std::string& out;
        FieldType type;
        bool gbk;
        void operator()(std::monostate) const {}
        void operator()(std::int64_t i) const {
            if (type == FieldType::Boolean)
                out += i ? "True" : "False";
            else
                AppendNumber(out, i);
        }
        void operator()(bool b) const { out += b ? "True" : "False"; }
        void operator()(double d) const { AppendNumber(out, d); }
        void operator()(const dataset::Bcd& b) const { out += BcdToText(b); }
        void operator()(const dataset::DateTime& d) const {
            if (type == FieldType::Time) {
                AppendTime(out, d);
                return;
            }
            AppendDate(out, d);
            if (type == FieldType::Date) return;
            out += 'T';
            AppendTime(out, d);
        }
        void operator()(const std::string& s) const {
            if (gbk)
                text::AppendGbkXml(out, s, IsEscaped(type) ? kEntities : kRaw);
            else if (IsEscaped(type))
                AppendXmlEscaped(out, s);
            else
                out += s;
        }
    };
    std::visit(Visitor{out, type, gbk}, v.storage());
}

[[noreturn]] void RefuseBytes(const std::string& field, std::size_t at, unsigned char byte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    throw PacketError("字段[" + field + "]的字节值无法原样写入数据包：第" + std::to_string(at + 1) +
                      "个字节" + hex + "不是GBK文本");
}

// A byte value as the packet's own bytes: the server reads the packet as GBK, so the value
// must be GBK text to arrive unchanged. XML delimiters, tab and line breaks are escaped (they
// read back as the same bytes); anything else that is not GBK (a NUL too, which an escaped
// text would lose) is refused by field name.
void AppendByteValue(std::string& out, std::string_view bytes, const std::string& field) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') RefuseBytes(field, i, c);
        if (c < 0x80) continue;
        bool pair = c != 0x80 && c != 0xFF && i + 1 < bytes.size();
        if (pair) {
            const auto t = static_cast<unsigned char>(bytes[i + 1]);
            pair = t >= 0x40 && t <= 0xFE && t != 0x7F;
        }
        if (pair) {
            try {
                text::GbkToUtf8(bytes.substr(i, 2));
            } catch (const text::EncodingError&) {
                pair = false;
            }
        }
        if (!pair) RefuseBytes(field, i, c);
        ++i;
    }
    AppendXmlEscaped(out, bytes);
}

struct Column;
std::vector<Column> Columns(dataset::Dataset& ds, bool gbk);
// WriteRow over the columns of Columns(ds, gbk): GBK when `gbk`, else UTF-8.
void WriteRowTo(int rowState, std::string& out, const std::vector<Column>& columns, bool gbk);

// The packet's GBK bytes, reused from one delta to the next: a delta runs to megabytes.
// ReleaseDeltaBuffers frees it.
thread_local std::string tDelta;

}  // namespace

// Swapped out: assigning an empty string would keep the capacity.
void ReleaseDeltaBuffers() { std::string().swap(tDelta); }

std::string BlobToBase64(const dataset::Field& field) { return Base64Encode(field.AsBytes()); }

void WriteMetaData(const dataset::Dataset& ds, std::string& out) {
    out += "<METADATA><FIELDS>";
    for (const dataset::FieldDef& def : ds.FieldDefs()) {
        out += R"(<FIELD attrname=")";
        out += def.name;
        out += R"(" fieldtype=")";
        AppendTypeFragment(def, out);
        out += R"(" />)";
    }
    out += R"(</FIELDS><PARAMS DATASET_DELTA="1"/></METADATA>)";
}

namespace {

// The packet's text up to ROWDATA, in GBK.
void WriteHeadGbk(const dataset::Dataset& ds, std::string& gbk) {
    std::string head(kDeclaration);
    head += R"(<DATAPACKET version="2.0">)";
    WriteMetaData(ds, head);
    head += "<ROWDATA>";
    text::AppendGbkXml(gbk, head, kRaw);
}

}  // namespace

namespace {

// What WriteRowTo needs of each field, looked up once per dataset rather than per value.
struct Column {
    const dataset::Field* field;
    FieldType type;
    bool lob;
    bool escaped;
    bool integer;      // written in decimal (not a boolean)
    std::string open;  // ` NAME="`, the name as written: GBK for the packet, else UTF-8
    // `open` and zeros after it when it fits: copied whole, in two moves rather than a call.
    std::array<char, 32> openBlock{};
    std::size_t openRoom = 0;  // what writing `open` takes
};

std::vector<Column> Columns(dataset::Dataset& ds, bool gbk) {
    std::vector<Column> columns;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const dataset::Field& f = ds.Fields(i);
        Column& c = columns.emplace_back(Column{&f, f.DataType(), false, false, false, " "});
        c.lob = IsMemo(c.type) || IsBinaryLob(c.type);
        c.escaped = IsEscaped(c.type);
        c.integer = c.type == FieldType::SmallInt || c.type == FieldType::Integer ||
                    c.type == FieldType::Word || c.type == FieldType::AutoInc ||
                    c.type == FieldType::LargeInt;
        if (gbk)
            text::AppendGbkXml(c.open, f.FieldName(), kRaw);
        else
            c.open += f.FieldName();
        c.open += "=\"";
        if (c.open.size() <= c.openBlock.size()) c.open.copy(c.openBlock.data(), c.open.size());
        c.openRoom = std::max(c.open.size(), c.openBlock.size());
    }
    return columns;
}

// A value WriteRowTo reads neither by text view nor by integer view, with its ` NAME="` and
// closing quote; nothing for a null.
void AppendOtherValue(std::string& out, const Column& c, int rowState, bool gbk) {
    const dataset::Field& field = *c.field;
    const FieldType type = c.type;
    if (c.lob && rowState == 1) {
        if (field.OldValue().IsNull()) return;
        out += c.open;
        out += kBigFieldMark;
        out += '"';
        return;
    }
    const Value v = rowState == 1 ? field.OldValue() : field.GetValue();
    if (v.IsNull() && type != FieldType::BCD) return;
    out += c.open;
    if (const auto* bytes = std::get_if<std::string>(&v.storage()); bytes && IsByteValue(type)) {
        AppendByteValue(out, *bytes, field.FieldName());
    } else if (IsBinaryLob(type)) {
        const auto* bytes = std::get_if<std::string>(&v.storage());
        out += bytes ? Base64Encode(*bytes) : BlobToBase64(field);
    } else {
        AppendValueText(out, v, type, gbk);
    }
    out += '"';
}

void WriteRowTo(int rowState, std::string& out, const std::vector<Column>& columns, bool gbk) {
    out += R"(<ROW RowState=")";
    AppendNumber(out, rowState);
    out += '"';
    for (const Column& c : columns) {
        const dataset::Field& field = *c.field;
        if (c.lob && rowState == 2) continue;
        // Stored texts are written from the dataset's own bytes.
        if (std::string_view view;
            !(c.lob && rowState == 1) && c.escaped && field.TextView(view, rowState == 1)) {
            out += c.open;
            if (gbk)
                text::AppendGbkXml(out, view, kEntities);
            else
                AppendXmlEscaped(out, view);
            out += '"';
            continue;
        }
        if (std::int64_t number;
            !(c.lob && rowState == 1) && c.integer && field.IntegerView(number, rowState == 1)) {
            out += c.open;
            AppendNumber(out, number);
            out += '"';
            continue;
        }
        AppendOtherValue(out, c, rowState, gbk);
    }
    out += "/>";
}

// One value of a row image as WriteGbkImage writes it, read from the dataset before any of the
// image is written so that the image's room is known at once.
struct Piece {
    enum class Kind : std::uint8_t { Skip, Text, Integer, Other };
    Kind kind = Kind::Skip;
    std::string_view text;    // Text: the stored UTF-8
    std::int64_t number = 0;  // Integer
    std::size_t otherAt = 0;  // Other: its bytes in GbkImage::other
    std::size_t otherSize = 0;
    std::size_t written = 0;  // where it was written, from the image's start
    std::size_t writtenSize = 0;
};

// A row image's values, read once per image; one per image of a modified row's pair, so that the
// new image can copy what the old one wrote for a value that did not change (most of them).
struct GbkImage {
    int rowState = 0;
    std::vector<Piece> pieces;
    std::string other;      // values written the ordinary way, each piece's bytes in turn
    std::size_t room = 0;   // the most the image can take
    std::size_t start = 0;  // where it starts in the packet
    bool written = false;   // written here (not by WriteRowTo), so its pieces may be copied
};

// Column i is field i of the dataset `row` views.
void ReadImage(GbkImage& image, int rowState, const std::vector<Column>& columns,
               const dataset::RowView& row) {
    image.rowState = rowState;
    image.pieces.resize(columns.size());
    image.other.clear();
    image.written = false;
    const bool old = rowState == 1;
    std::size_t room = 32 + 2;  // the opening and the end
    // Held here: the compiler cannot tell that the dataset calls leave the vectors alone.
    const Column* const cols = columns.data();
    Piece* const pieces = image.pieces.data();
    const std::size_t count = columns.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Column& c = cols[i];
        Piece& piece = pieces[i];
        if (c.lob && rowState == 2) {
            piece.kind = Piece::Kind::Skip;
            continue;
        }
        const std::size_t openRoom = c.openRoom;
        const bool mark = c.lob && old;
        const int field = static_cast<int>(i);
        if (!mark && c.escaped && row.Text(field, piece.text)) {
            piece.kind = Piece::Kind::Text;
            room += openRoom + 1 + piece.text.size() * 6;
        } else if (!mark && c.integer && row.Integer(field, piece.number)) {
            piece.kind = Piece::Kind::Integer;
            room += openRoom + 25;
        } else {
            piece.kind = Piece::Kind::Other;
            piece.otherAt = image.other.size();
            AppendOtherValue(image.other, c, rowState, true);
            piece.otherSize = image.other.size() - piece.otherAt;
            room += piece.otherSize;
        }
    }
    image.room = room;
}

template <typename T>
T Load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// a == b for texts of the same length: short ones (most values) in two overlapping loads each
// rather than a call.
bool SameText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8 && n <= 16)
        return Load<std::uint64_t>(x) == Load<std::uint64_t>(y) &&
               Load<std::uint64_t>(x + n - 8) == Load<std::uint64_t>(y + n - 8);
    if (n >= 4 && n < 8)
        return Load<std::uint32_t>(x) == Load<std::uint32_t>(y) &&
               Load<std::uint32_t>(x + n - 4) == Load<std::uint32_t>(y + n - 4);
    if (n > 0 && n < 4) return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
    return n == 0 || std::memcmp(x, y, n) == 0;
}

// Whether `a` and `b` write the same bytes.
bool SameValue(const Piece& a, const Piece& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Piece::Kind::Text) return SameText(a.text, b.text);
    return a.kind == Piece::Kind::Integer && a.number == b.number;
}

struct ImageFill {
    GbkImage* image;
    const GbkImage* prev;  // the old image of the pair, or nullptr
    const char* prevAt;    // where it starts
    const std::vector<Column>* columns;
    bool rare = false;  // a text AppendGbkXml must decide: the image is written again with it
};

// Writes the image into its room at `at`; returns its length. Values copied from the old image
// are copied in runs: unchanged values next to each other lie next to each other there too.
std::size_t FillImage(char* const at, ImageFill& f) {
    GbkImage& image = *f.image;
    char* p = at;
    constexpr std::string_view kOpen = R"(<ROW RowState=")";
    std::memcpy(p, kOpen.data(), kOpen.size());
    p = std::to_chars(p + kOpen.size(), p + kOpen.size() + 16, image.rowState).ptr;
    *p++ = '"';
    const Column* const columns = f.columns->data();
    const std::size_t count = f.columns->size();
    Piece* const pieces = image.pieces.data();
    const Piece* const prev = f.prev ? f.prev->pieces.data() : nullptr;
    const char* runFrom = nullptr;  // the run of the old image still to copy
    std::size_t runSize = 0;
    auto flush = [&] {
        std::memcpy(p, runFrom, runSize);
        p += runSize;
        runSize = 0;
    };
    for (std::size_t i = 0; i < count; ++i) {
        Piece& piece = pieces[i];
        if (prev && SameValue(piece, prev[i])) {
            if (runSize == 0) runFrom = f.prevAt + prev[i].written;
            runSize += prev[i].writtenSize;
            continue;
        }
        const bool empty =
            piece.kind == Piece::Kind::Skip || (piece.kind == Piece::Kind::Other && piece.otherSize == 0);
        if (runSize != 0) {
            // Nothing written in either image (a null then and now) does not break the run.
            if (empty && prev[i].writtenSize == 0) continue;
            flush();
        }
        char* const start = p;
        piece.written = static_cast<std::size_t>(start - at);
        if (empty) {
        } else if (piece.kind == Piece::Kind::Other) {
            std::memcpy(p, image.other.data() + piece.otherAt, piece.otherSize);
            p += piece.otherSize;
        } else {
            const Column& c = columns[i];
            if (c.open.size() <= c.openBlock.size())
                std::memcpy(p, c.openBlock.data(), c.openBlock.size());
            else
                std::memcpy(p, c.open.data(), c.open.size());
            p += c.open.size();
            if (piece.kind == Piece::Kind::Text) {
                p = text::WriteGbkXml(p, piece.text, kEntities);
                if (!p) {
                    f.rare = true;
                    return 0;
                }
            } else {
                p = std::to_chars(p, p + 24, piece.number).ptr;
            }
            *p++ = '"';
        }
        piece.writtenSize = static_cast<std::size_t>(p - start);
    }
    if (runSize != 0) flush();
    *p++ = '/';
    *p++ = '>';
    return static_cast<std::size_t>(p - at);
}

// WriteRowTo in GBK, written in place through a pointer into room reserved once for the image
// rather than by several appends a value: the delta writes tens of thousands of rows. With
// `prev` (the old image of a modified row's pair, just written), a value equal to the old one
// is copied from it.
void WriteGbkImage(const dataset::Dataset& ds, int rowState, std::string& out,
                   const std::vector<Column>& columns, GbkImage& image, const GbkImage* prev) {
    ReadImage(image, rowState, columns, ds.ViewCurrentRow(rowState == 1));
    image.start = out.size();
    if (prev && !prev->written) prev = nullptr;
    ImageFill fill{&image, prev, nullptr, &columns};
    text::AppendWritten(
        out, image.room,
        [](char* at, std::size_t, void* context) {
            auto& f = *static_cast<ImageFill*>(context);
            if (f.prev) f.prevAt = at - (f.image->start - f.prev->start);
            return FillImage(at, f);
        },
        &fill);
    if (fill.rare) {
        out.resize(image.start);
        WriteRowTo(rowState, out, columns, true);
        return;
    }
    image.written = true;
}

}  // namespace

// Here, where Column is complete: the temporary vector is destroyed in this function.
void WriteRow(dataset::Dataset& ds, int rowState, std::string& out) {
    WriteRowTo(rowState, out, Columns(ds, false), false);
}

namespace {

// BuildDeltaPacket for `ds`, which has `changes` rows in its change log.
std::string BuildDelta(dataset::Dataset& ds, int changes) {
    dataset::Dataset copy;
    setCDSData(copy, getCDSData(ds));

    std::string& gbk = tDelta;
    gbk.clear();
    WriteHeadGbk(copy, gbk);
    const std::vector<Column> columns = Columns(copy, true);
    GbkImage old, current;
    int modified = 0;
    for (copy.First(); !copy.Eof(); copy.Next()) {
        if (copy.GetUpdateStatus() != UpdateStatus::Modified) continue;
        WriteGbkImage(copy, 1, gbk, columns, old, nullptr);
        WriteGbkImage(copy, 8, gbk, columns, current, &old);
        ++modified;
    }
    // The delta adds only deleted and inserted rows; when every change was a modification it
    // would add nothing, and building it costs as much as the copy.
    if (changes > modified) {
        std::unique_ptr<dataset::Dataset> delta = ds.Delta();
        const std::vector<Column> deltaColumns = Columns(*delta, true);
        for (delta->First(); !delta->Eof(); delta->Next()) {
            UpdateStatus s = delta->GetUpdateStatus();
            if (s == UpdateStatus::Deleted)
                WriteGbkImage(*delta, 2, gbk, deltaColumns, current, nullptr);
            else if (s == UpdateStatus::Inserted)
                WriteGbkImage(*delta, 4, gbk, deltaColumns, current, nullptr);
        }
    }
    gbk += "</ROWDATA></DATAPACKET>";
    return PackPacket(gbk);
}

}  // namespace

std::string BuildDeltaPacket(dataset::Dataset& ds) { return BuildDelta(ds, ds.ChangeCount()); }

std::string GetDeltaPacket(dataset::Dataset& ds) {
    if (!ds.Active()) return std::string();
    ds.CheckBrowseMode();
    // Counted once: counting walks every row.
    const int changes = ds.ChangeCount();
    if (changes == 0) return std::string();
    return BuildDelta(ds, changes);
}

}  // namespace korvane
