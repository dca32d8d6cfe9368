// XML data packets: a strict streaming reader and the writer.
//
// The reader scans the bytes in their declared encoding: GBK and GB18030 trail bytes never
// take the values of XML delimiters, so only attribute values that hold non-ASCII bytes are
// converted, one by one. It knows no DTD: a DOCTYPE is refused, so no entity is ever loaded.

#include <iconv.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/dataset/dataset_internal.h"
#include "platform/text/gbkxml.h"
#include "platform/text/text.h"

namespace korvane::dataset {
namespace {

using internal::Lower;

// Picks the converter in Convert. Prolog sets it from the XML declaration, and Utf8 stands when
// the packet declares no encoding.
enum class Encoding { Utf8, Gbk, Gb18030 };

// GBK two-byte codes to code points, built once from iconv: decoding by table is several
// times faster than an iconv call per value.
class GbkTable {
public:
    // Built on the first call; a function-local static is initialised once even if several threads
    // arrive together, and the table is only read after that.
    static const GbkTable& Get() {
        static GbkTable t;
        return t;
    }
    // Code point of lead/trail, or 0 when the table does not know it.
    char16_t Lookup(unsigned char lead, unsigned char trail) const {
        // The range check keeps the index inside map_. Each lead byte owns a run of 191 trail
        // slots: B0 A1 gives 47 * 191 + 97 = 9074.
        if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) return 0;
        return map_[(lead - 0x81) * 191 + (trail - 0x40)];
    }

private:
    // Slots start at 0, which means unknown. If iconv_open fails the table stays all zero, and
    // Convert then hands each non-ASCII run to text::GbkToUtf8 instead, so the result is slower
    // but still decoded.
    GbkTable() : map_(126 * 191, 0) {
        iconv_t cd = iconv_open("UTF-16LE", "GBK");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                char out[8];
                char* ip = in;
                char* op = out;
                size_t il = 2, ol = sizeof out;
                // Resets the conversion state, so that a pair iconv refused in the last round
                // cannot affect this one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                // Accepts a pair only when both bytes were consumed and exactly one UTF-16 unit
                // came out. Anything longer would not fit a char16_t slot and stays 0.
                if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
                    ol == sizeof out - 2) {
                    char16_t cp =
                        static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8);
                    // A lone surrogate is no character, so its slot stays 0 and the decision is
                    // left to the fallback in Convert.
                    if (cp < 0xD800 || cp > 0xDFFF) map_[(lead - 0x81) * 191 + (trail - 0x40)] = cp;
                }
            }
        }
        iconv_close(cd);
    }
    std::vector<char16_t> map_;
};

// Appends one code point as one to four UTF-8 bytes; U+4E2D becomes E4 B8 AD. It does not check
// its argument: Decode refuses surrogates and values above 10FFFF before calling.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Bytes from 0x80 up count as name characters, so names in the packet's own encoding are scanned
// without being decoded. The rule is therefore wider than XML's for non-ASCII names.
bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool IsNameCharSlow(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// IsNameCharSlow worked out once for each byte value, so that scanning a name costs one load per
// byte.
struct NameTable {
    bool t[256];
    NameTable() {
        for (int i = 0; i < 256; ++i) t[i] = IsNameCharSlow(static_cast<unsigned char>(i));
    }
};
const NameTable kNameTable;
inline bool IsNameChar(unsigned char c) { return kNameTable.t[c]; }

// The first byte in memory must be the lowest byte of the word: the scanner turns the lowest set
// bit into an offset, and the name hints mask off the low bytes.
static_assert(std::endian::native == std::endian::little, "the attribute scanner reads words little-endian");

// Word-at-a-time test: does any byte of x equal b (or, for Below, lie below b)?
constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
// Sets the high bit of each zero byte. The borrow can also mark a byte above a real zero: low
// bytes 00 01 mark both, though only the first is zero. The lowest mark is exact, and no mark at
// all means no zero byte.
inline std::uint64_t HasZero(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }
// The XOR turns bytes equal to b into zero, which reduces the search to HasZero with the same
// limit on exactness.
inline std::uint64_t HasByte(std::uint64_t x, unsigned char b) { return HasZero(x ^ (kOnes * b)); }
// Bytes of 0x80 and more are masked out by ~x, so they are not reported here; the scanner tests
// the high bits separately. As in HasZero, only the lowest mark is exact.
inline std::uint64_t HasBelow(std::uint64_t x, unsigned char b) { return (x - kOnes * b) & ~x & kHighs; }
bool IsBinaryLob(FieldType t) { return t == FieldType::Blob || t == FieldType::Graphic; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One attribute as scanned. The views and the pointer refer to the packet's bytes and own nothing,
// so the packet must outlive them.
struct Attr {
    std::string_view name;
    std::string_view raw;  // between the quotes, undecoded
    const char* at;        // start of the value, for messages
    bool plain;            // no '&', no white-space control, ASCII only
    int field;             // the field the name was matched to by the row hint, or -1
};

// A recursive-descent parser over one cursor, p_, which moves through the range b_ to e_. Each tag
// read by StartTag overwrites attrs_, so a caller must finish with the attributes before it reads
// another start tag. Errors leave by exception through Fail, and a Reader is meant for a single
// Run.
class Reader {
public:
    Reader(std::string_view packet, internal::PacketSink& sink)
        : b_(packet.data()), p_(packet.data()), e_(packet.data() + packet.size()), sink_(sink) {}

    // Fields and rows reach the sink while the packet is still being parsed. If a later part is
    // malformed, the sink has already received the rows before it, and a caller that wants all or
    // nothing must discard them itself.
    void Run() {
        Prolog();
        std::string_view root;
        bool empty = false;
        if (!StartTag(root, empty)) Fail(p_, "the packet has no root element");
        if (root != "DATAPACKET")
            Fail(p_, "the root element is <" + std::string(root) + ">, not <DATAPACKET>");
        if (empty) Fail(p_, "<DATAPACKET> is empty: METADATA is missing");
        bool haveMeta = false, haveRows = false;
        for (;;) {
            std::string_view name;
            // EndTag is tried first and consumes nothing but space, comments and processing
            // instructions when it finds no end tag. It also leaves p_ on the next '<', which is
            // why the error position is taken after it.
            if (EndTag("DATAPACKET")) break;
            const char* at = p_;
            if (!StartTag(name, empty)) Fail(p_, "unexpected end of the packet inside <DATAPACKET>");
            if (name == "METADATA") {
                if (haveMeta) Fail(at, "a second <METADATA>");
                if (empty) Fail(at, "<METADATA> has no FIELDS");
                Metadata();
                haveMeta = true;
            } else if (name == "ROWDATA") {
                // Rows can only be matched and typed against the tables that Metadata builds, so
                // the order of the two elements is fixed.
                if (!haveMeta) Fail(at, "<ROWDATA> before <METADATA>");
                if (haveRows) Fail(at, "a second <ROWDATA>");
                haveRows = true;
                if (!empty) RowData();
            } else {
                Fail(at, "unexpected element <" + std::string(name) + "> in <DATAPACKET>");
            }
        }
        if (!haveMeta) Fail(p_, "<METADATA> is missing");
        Misc();
        // Misc has skipped trailing space, comments and processing instructions, so any byte left
        // over is a second root or stray text.
        if (p_ != e_) Fail(p_, "content after the root element");
    }

private:
    // Finds line and column by rescanning from the start, a cost paid only on failure. The column
    // counts bytes, not characters, so it can differ from what an editor shows after non-ASCII
    // text. A position outside the packet is reported as its end.
    [[noreturn]] void Fail(const char* at, const std::string& what) const {
        if (at < b_ || at > e_) at = e_;
        size_t line = 1, col = 1;
        for (const char* q = b_; q < at; ++q) {
            if (*q == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        throw DatasetError("malformed data packet: " + what + " (line " + std::to_string(line) + ", column " +
                           std::to_string(col) + ", byte " + std::to_string(at - b_) + ")");
    }

    // Compares the length first, so a literal that would run past the end of the packet is a
    // mismatch and not an overread.
    bool Starts(const char* lit) const {
        size_t n = strlen(lit);
        return static_cast<size_t>(e_ - p_) >= n && memcmp(p_, lit, n) == 0;
    }

    void SkipSpace() {
        while (p_ < e_ && IsSpace(*p_)) ++p_;
    }

    // White space, comments and processing instructions between elements.
    void Misc() {
        for (;;) {
            SkipSpace();
            if (Starts("<!--")) {
                const char* start = p_;
                p_ += 4;
                for (;;) {
                    // Three bytes must remain for the shortest possible end, "-->". This also
                    // guards the reads of p_[1] and p_[2] below.
                    if (e_ - p_ < 3) Fail(start, "unterminated comment");
                    if (p_[0] == '-' && p_[1] == '-') {
                        // XML allows "--" in a comment only as part of its end, so "a -- b" and an
                        // end written "--->" are both refused.
                        if (p_[2] != '>') Fail(p_, "'--' inside a comment");
                        p_ += 3;
                        break;
                    }
                    ++p_;
                }
            } else if (Starts("<?")) {
                const char* start = p_;
                const char* q = static_cast<const char*>(memmem(p_, e_ - p_, "?>", 2));
                if (!q) Fail(start, "unterminated processing instruction");
                p_ = q + 2;
            } else if (Starts("<!DOCTYPE")) {
                // The literals must be tried before the plain "<!" below, which would match them
                // too and give the less helpful message.
                Fail(p_, "a DOCTYPE is not allowed (no external or internal entities are loaded)");
            } else if (Starts("<![CDATA[")) {
                Fail(p_, "unexpected CDATA section");
            } else if (Starts("<!")) {
                Fail(p_, "unexpected markup declaration");
            } else {
                return;
            }
        }
    }

    // Handles the byte order mark and the XML declaration, both of which are optional. It must run
    // before any value is decoded, because it settles enc_.
    void Prolog() {
        if (Starts("\xEF\xBB\xBF")) p_ += 3;
        // Asking for white space after "<?xml" keeps a target such as "<?xml-stylesheet" from
        // being read as the declaration; Misc skips that one as an ordinary processing
        // instruction.
        if (Starts("<?xml") && e_ - p_ > 5 && IsSpace(p_[5])) {
            const char* start = p_;
            p_ += 5;
            Attributes(start, "?>");
            for (size_t i = 0; i < attrs_.size(); ++i) {
                if (attrs_[i].name == "encoding") {
                    std::string enc(attrs_[i].raw);
                    if (!text::IsKnownEncoding(enc)) Fail(attrs_[i].at, "unsupported encoding '" + enc + "'");
                    std::string l = Lower(enc);
                    // A known encoding that is neither gb18030 nor UTF-8 is decoded as GBK. That
                    // covers the gb2312 which PacketWriter declares, since GBK is a superset of
                    // it.
                    enc_ = l == "gb18030"                             ? Encoding::Gb18030
                           : l == "utf-8" || l == "utf8" || l.empty() ? Encoding::Utf8
                                                                      : Encoding::Gbk;
                } else if (attrs_[i].name != "version" && attrs_[i].name != "standalone") {
                    Fail(attrs_[i].at,
                         "unknown attribute '" + std::string(attrs_[i].name) + "' in the XML declaration");
                }
            }
        }
        Misc();
    }

    // Returns a view of the bytes as written. A first byte that cannot start a name fails, so the
    // result is never empty.
    std::string_view Name() {
        const char* s = p_;
        if (p_ >= e_ || !IsNameStart(static_cast<unsigned char>(*p_))) Fail(p_, "a name was expected");
        while (p_ < e_ && IsNameChar(static_cast<unsigned char>(*p_))) ++p_;
        return std::string_view(s, p_ - s);
    }

    // Reads attributes up to `close` ("/>", ">" or "?>"). Returns true for "/>".
    bool Attributes(const char* tagStart, const char* close) {
        // The vector is cleared and refilled for each tag, so its storage is reused from row to
        // row.
        attrs_.clear();
        for (;;) {
            // Remembers the cursor to prove that white space was skipped. Without the check
            // further down, a="1"b="2" would be taken as two attributes.
            const char* before = p_;
            SkipSpace();
            if (p_ >= e_) Fail(tagStart, "unterminated tag");
            if (close[0] == '?') {
                if (Starts("?>")) {
                    p_ += 2;
                    return false;
                }
            } else if (*p_ == '>') {
                ++p_;
                return false;
            } else if (Starts("/>")) {
                p_ += 2;
                return true;
            }
            if (before == p_) Fail(p_, "white space expected between attributes");
            Attr a;
            a.field = -1;
            // Set only while RowData reads a start tag. A match here gives both the name and the
            // field number, so FieldOf has no work to do for that attribute.
            if (hint_) {
                // Row attributes name fields in order, nulls left out: match the names ahead,
                // the first eight bytes of each as one word.
                const size_t left = e_ - p_;
                std::uint64_t word = 0;
                // Copies at most the bytes that remain; near the end of the packet the rest of the
                // word stays zero, and nothing past e_ is read.
                std::memcpy(&word, p_, std::min<size_t>(left, 8));
                for (int j = hintNext_; j < static_cast<int>(hint_->size()); ++j) {
                    const HintName& n = (*hint_)[j];
                    // The length test comes first because it makes the later reads valid,
                    // including the byte just after the name. That byte must not continue the
                    // name, or a field ID would match the start of an attribute ID2.
                    if (left > n.size && (word & n.mask) == n.head &&
                        (n.size <= 8 || std::memcmp(p_ + 8, n.name.data() + 8, n.size - 8) == 0) &&
                        !IsNameChar(static_cast<unsigned char>(p_[n.size]))) {
                        a.name = std::string_view(p_, n.size);
                        a.field = j;
                        // Later attributes are tried only against the fields after this one. If a
                        // row skips from field 0 to field 3, the next search starts at 4; an
                        // attribute out of order misses the hint and goes through FieldOf.
                        hintNext_ = j + 1;
                        p_ += n.size;
                        break;
                    }
                }
            }
            // A failed hint has not moved the cursor, so the whole name is read again from its
            // start.
            if (a.field < 0) a.name = Name();
            SkipSpace();
            if (p_ >= e_ || *p_ != '=')
                Fail(p_, "'=' expected after attribute '" + std::string(a.name) + "'");
            ++p_;
            SkipSpace();
            if (p_ >= e_ || (*p_ != '"' && *p_ != '\'')) Fail(p_, "a quoted attribute value was expected");
            const char quote = *p_++;
            a.at = p_;
            unsigned flags = 0;
            const char* q = p_;
            // Eight bytes at a time: find the closing quote (or a stray '<') and note whether
            // anything before it needs decoding (non-ASCII, '&', control characters). The
            // lowest set bit of each mask is exact, which is all this needs.
            for (;;) {
                // Fewer than eight bytes remain in the packet, so loading a word would read past
                // its end; the last bytes are tested one at a time by the same rules.
                if (e_ - q < 8) {
                    for (; q < e_ && *q != quote; ++q) {
                        auto c = static_cast<unsigned char>(*q);
                        if (c == '<') Fail(q, "'<' inside an attribute value");
                        flags |= (c >= 0x80) | (c == '&') | (c < 0x20);
                    }
                    break;
                }
                std::uint64_t x;
                std::memcpy(&x, q, 8);
                // Marks non-ASCII bytes, controls and '&', the cases in which the raw bytes differ
                // from the decoded value or must be judged by Decode.
                const std::uint64_t special = (x & kHighs) | HasBelow(x, 0x20) | HasByte(x, '&');
                const std::uint64_t stop = HasByte(x, static_cast<unsigned char>(quote)) | HasByte(x, '<');
                if (stop) {
                    const int pos = std::countr_zero(stop) / 8;
                    // Keeps only the bytes in front of the stop: at pos 3 the shift by 40 leaves
                    // the low 24 bits. Position 0 is handled apart because shifting a 64-bit value
                    // by 64 is undefined.
                    const std::uint64_t before = pos == 0 ? 0 : ~0ULL >> (64 - 8 * pos);
                    flags |= (special & before) != 0;
                    q += pos;
                    if (*q == '<') Fail(q, "'<' inside an attribute value");
                    break;
                }
                flags |= special != 0;
                q += 8;
            }
            // Reports the opening quote rather than the end of the packet, since that is where the
            // reader of the message has to look.
            if (q >= e_) Fail(a.at - 1, "unterminated attribute value");
            a.raw = std::string_view(p_, q - p_);
            a.plain = flags == 0;
            p_ = q + 1;
            attrs_.push_back(a);
        }
    }

    // Compares each pair, which is fine for the few attributes of a FIELD or PARAMS. RowData does
    // not call it and finds duplicates in constant time through seen_.
    void CheckDuplicates() const {
        for (size_t i = 0; i < attrs_.size(); ++i)
            for (size_t j = i + 1; j < attrs_.size(); ++j)
                if (attrs_[i].name == attrs_[j].name)
                    Fail(attrs_[j].at, "duplicate attribute '" + std::string(attrs_[j].name) + "'");
    }

    // After Misc: reads "<name ...>" or "<name .../>". False at an end tag or the end.
    bool StartTag(std::string_view& name, bool& empty) {
        Misc();
        // False means an end tag or the end of the packet. Callers try EndTag first, and that
        // fails on a wrong end tag, so for them false can only mean that the packet stopped short.
        if (p_ >= e_ || *p_ != '<' || (e_ - p_ > 1 && p_[1] == '/')) {
            if (p_ < e_ && *p_ != '<') Fail(p_, "unexpected text");
            return false;
        }
        // Keeps the position of '<' so that an unterminated tag is reported where it starts.
        const char* start = p_++;
        name = Name();
        empty = Attributes(start, ">");
        return true;
    }

    // Returns false without consuming a tag if the next thing is not an end tag. An end tag with
    // another name is an error, not false, so elements cannot overlap. It leaves attrs_ alone,
    // which RowData relies on.
    bool EndTag(std::string_view name) {
        Misc();
        if (!Starts("</")) return false;
        const char* at = p_;
        p_ += 2;
        std::string_view n = Name();
        SkipSpace();
        if (p_ >= e_ || *p_ != '>') Fail(p_, "'>' expected");
        ++p_;
        if (n != name) Fail(at, "</" + std::string(n) + "> closes <" + std::string(name) + ">");
        return true;
    }

    // Skips the content of an element whose start tag was read (PARAMS, PARAM, ...).
    void SkipContent(std::string_view name, int depth = 0) {
        // Each level of nesting is one level of recursion, so the limit bounds the stack that a
        // deeply nested packet can use.
        if (depth > 64) Fail(p_, "elements nested too deeply");
        for (;;) {
            if (EndTag(name)) return;
            std::string_view child;
            bool empty;
            if (!StartTag(child, empty))
                Fail(p_, "unexpected end of the packet inside <" + std::string(name) + ">");
            // A dataset field would put its own FIELDS or ROWDATA inside this element. Skipping
            // them would silently lose data, so the packet is refused.
            if (child == "FIELDS" || child == "ROWDATA") Fail(p_, "nested datasets are not supported");
            if (!empty) SkipContent(child, depth + 1);
        }
    }

    // Decodes an attribute value to UTF-8 (entities, character references, encoding).
    void Decode(const Attr& a, std::string& out) {
        out.clear();
        if (a.plain) {
            out.assign(a.raw);
            return;
        }
        const char* s = a.raw.data();
        const char* end = s + a.raw.size();
        const char* seg = s;  // start of raw bytes not yet converted
        auto flush = [&](const char* upto) {
            if (upto > seg) Convert(seg, upto, out);
        };
        for (const char* q = s; q < end;) {
            char c = *q;
            if (c == '&') {
                flush(q);
                const char* semi = static_cast<const char*>(memchr(q, ';', end - q));
                // Bounds the text between '&' and ';' to 11 characters, enough for &#x10FFFF; and
                // the named entities. A bare '&' with a distant ';' is thus reported as
                // unterminated.
                if (!semi || semi - q > 12) Fail(q, "unterminated entity reference");
                std::string_view ent(q + 1, semi - q - 1);
                if (ent == "lt")
                    out += '<';
                else if (ent == "gt")
                    out += '>';
                else if (ent == "amp")
                    out += '&';
                else if (ent == "apos")
                    out += '\'';
                else if (ent == "quot")
                    out += '"';
                else if (ent.size() >= 2 && ent[0] == '#') {
                    // Accumulates the digits in base 10 or 16: &#65; runs 6, 65 and &#x41; runs 4,
                    // 65, both giving 'A'. Only a lower-case 'x' marks hexadecimal.
                    char32_t cp = 0;
                    bool hex = ent[1] == 'x';
                    std::string_view digits = ent.substr(hex ? 2 : 1);
                    if (digits.empty()) Fail(q, "empty character reference");
                    for (char d : digits) {
                        int v = d >= '0' && d <= '9'          ? d - '0'
                                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                              : -1;
                        if (v < 0) Fail(q, "bad character reference '&" + std::string(ent) + ";'");
                        cp = cp * (hex ? 16 : 10) + v;
                        // Stops before the next multiplication can overflow 32 bits; the value is
                        // already too large and is refused just below.
                        if (cp > 0x10FFFF) break;
                    }
                    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        Fail(q, "character reference '&" + std::string(ent) + ";' names no character");
                    // Goes straight to the output, past the white-space rule below, so a line
                    // break written as &#10; survives while a literal one becomes a space.
                    AppendUtf8(out, cp);
                } else {
                    Fail(q, "unknown entity '&" + std::string(ent) + ";'");
                }
                q = semi + 1;
                seg = q;
            } else if (c == '\t' || c == '\n' || c == '\r') {
                // XML attribute-value normalisation: literal line breaks and tabs are spaces.
                flush(q);
                out += ' ';
                // CR LF counts as one line break and gives one space; a CR or LF by itself gives
                // one space as well.
                q += (c == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1;
                seg = q;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                Fail(q, "control character in an attribute value");
            } else {
                ++q;
            }
        }
        flush(end);
    }

    // Appends to out, which may already hold earlier pieces of the same value. Decode cuts only at
    // ASCII delimiters, so a piece does not end in the middle of a well-formed character.
    void Convert(const char* s, const char* end, std::string& out) {
        std::string_view bytes(s, end - s);
        if (enc_ == Encoding::Gbk) {
            const GbkTable& t = GbkTable::Get();
            const size_t start = out.size();
            // Room for the worst case, so the loop can write through a bare pointer without
            // checks; the surplus is cut off afterwards. Five input bytes reserve 11.
            out.resize(start + bytes.size() * 3 / 2 + 4);  // two GBK bytes become at most three
            char* w = out.data() + start;
            for (const char* q = s; q < end;) {
                auto c = static_cast<unsigned char>(*q);
                if (c < 0x80) {
                    *w++ = static_cast<char>(c);
                    ++q;
                    continue;
                }
                // A lead byte with nothing after it gives 0, like a pair the table does not know,
                // and takes the same way out.
                char16_t cp = q + 1 < end ? t.Lookup(c, static_cast<unsigned char>(q[1])) : 0;
                if (cp == 0) {
                    // Not in the table (or malformed): let iconv decide and report.
                    out.resize(w - out.data());
                    try {
                        // Converts everything from this pair to the end of the piece, not just the
                        // pair, which is why the function returns afterwards. The resize before it
                        // drops the unused reserve so that the text is appended in the right
                        // place.
                        out += text::GbkToUtf8(std::string_view(q, end - q));
                    } catch (const text::EncodingError& e) {
                        Fail(q, std::string("bad GBK bytes: ") + e.what());
                    }
                    return;
                }
                if (cp < 0x800) {
                    *w++ = static_cast<char>(0xC0 | (cp >> 6));
                    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    *w++ = static_cast<char>(0xE0 | (cp >> 12));
                    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
                }
                q += 2;
            }
            out.resize(w - out.data());
            return;
        }
        try {
            out += text::ToUtf8(bytes, enc_ == Encoding::Gb18030 ? "gb18030" : "utf-8");
        } catch (const text::EncodingError& e) {
            Fail(s, std::string("bad bytes for the declared encoding: ") + e.what());
        }
    }

    // Wraps a name in an Attr so that Decode can be reused for it. ASCII-only names are marked
    // plain and copied as they are.
    std::string DecodeName(std::string_view raw, const char* at) {
        Attr a{raw, raw, at, true, -1};
        for (char c : raw)
            if (static_cast<unsigned char>(c) >= 0x80) a.plain = false;
        std::string out;
        Decode(a, out);
        return out;
    }

    int IntAttr(const Attr& a) {
        std::int64_t v;
        // The upper limit also ensures that the value fits the int it is cast to.
        if (!internal::ParseInt(internal::Trim(a.raw), v) || v < 0 || v > 1000000000)
            Fail(a.at, "attribute " + std::string(a.name) + " is not a count: '" + std::string(a.raw) + "'");
        return static_cast<int>(v);
    }

    void Metadata() {
        bool haveFields = false;
        for (;;) {
            if (EndTag("METADATA")) break;
            std::string_view name;
            bool empty;
            const char* at = p_;
            if (!StartTag(name, empty)) Fail(p_, "unexpected end of the packet inside <METADATA>");
            if (name == "FIELDS") {
                if (haveFields) Fail(at, "a second <FIELDS>");
                haveFields = true;
                if (!empty) Fields();
            } else if (name == "PARAMS") {
                // Packet parameters are not kept; they are parsed only so that a malformed tag
                // inside them still fails.
                CheckDuplicates();
                if (!empty) SkipContent(name);
            } else {
                Fail(at, "unexpected element <" + std::string(name) + "> in <METADATA>");
            }
        }
        if (!haveFields) Fail(p_, "<FIELDS> is missing");
        if (defs_.empty()) Fail(p_, "the packet declares no fields");
        // The sink learns the fields once, before the first row, and may size its row storage from
        // them.
        sink_.Fields(defs_);
        textField_.clear();
        intRange_.clear();
        for (const FieldDef& d : defs_) {
            textField_.push_back(IsTextType(d.type));
            // Integers in range take a short way; anything else goes to ParseForField, which
            // also words the error.
            std::pair<std::int64_t, std::int64_t> r{1, 0};
            if (d.type == FieldType::SmallInt) r = {-32768, 32767};
            if (d.type == FieldType::Word) r = {0, 65535};
            if (d.type == FieldType::Integer || d.type == FieldType::AutoInc) r = {INT32_MIN, INT32_MAX};
            if (d.type == FieldType::LargeInt) r = {INT64_MIN, INT64_MAX};
            intRange_.push_back(r);
        }
        // Attribute name lookup: the bytes as written, then without regard to case.
        for (size_t i = 0; i < rawNames_.size(); ++i) {
            // Both maps keep the first field for a key. The keys of byRaw_ are bytes in the
            // packet's encoding, those of byLower_ are decoded names in lower case.
            byRaw_.emplace(rawNames_[i], static_cast<int>(i));
            byLower_.emplace(Lower(defs_[i].name), static_cast<int>(i));
        }
        // Row numbers start at 1, so 0 means that the field has not been seen in any row.
        seen_.assign(defs_.size(), 0);
        for (const std::string& n : rawNames_) {
            // The hint holds a view into rawNames_, so that vector must not change from here on;
            // growing it could move the strings and leave the views dangling.
            HintName h{n, n.size(), 0, 0};
            std::memcpy(&h.head, n.data(), std::min<size_t>(n.size(), 8));
            // Covers the bytes the name has. For ID the mask is FFFF and the head is 4449, the two
            // letters in little-endian order. Names of eight bytes or more use the full word, and
            // the shift would be undefined for them.
            h.mask = n.size() >= 8 ? ~0ULL : (1ULL << (8 * n.size())) - 1;
            hints_.push_back(h);
        }
    }

    void Fields() {
        for (;;) {
            if (EndTag("FIELDS")) break;
            std::string_view name;
            bool empty;
            const char* at = p_;
            if (!StartTag(name, empty)) Fail(p_, "unexpected end of the packet inside <FIELDS>");
            if (name != "FIELD") Fail(at, "unexpected element <" + std::string(name) + "> in <FIELDS>");
            CheckDuplicates();
            std::string fname, ftype, subtype;
            std::string_view rawName;
            int width = 0, decimals = 0;
            bool haveName = false;
            for (const Attr& a : attrs_) {
                // Attribute names of FIELD are matched without regard to case. The values of
                // fieldtype and subtype are passed on as raw bytes.
                std::string l = Lower(a.name);
                if (l == "attrname") {
                    // The undecoded bytes are kept beside the decoded name because ROW attributes
                    // are compared with them directly, without converting a name per row.
                    rawName = a.raw;
                    fname = DecodeName(a.raw, a.at);
                    haveName = true;
                } else if (l == "fieldtype") {
                    ftype = std::string(a.raw);
                } else if (l == "subtype") {
                    subtype = std::string(a.raw);
                } else if (l == "width") {
                    width = IntAttr(a);
                } else if (l == "decimals") {
                    decimals = IntAttr(a);
                }
                // readonly, required, hidden, ...: nothing the dataset keeps
            }
            if (!haveName || fname.empty()) Fail(at, "a FIELD without attrname");
            if (ftype.empty()) Fail(at, "field '" + fname + "' has no fieldtype");
            // Names that differ only in case are duplicates, because byLower_ could not tell them
            // apart.
            for (const FieldDef& d : defs_)
                if (Lower(d.name) == Lower(fname)) Fail(at, "duplicate field '" + fname + "'");
            try {
                defs_.push_back(FieldDefFromPacket(fname, ftype, subtype, width, decimals));
            } catch (const DatasetError& e) {
                // FieldDefFromPacket knows nothing of positions, so its message is thrown again
                // with the place of the FIELD tag.
                Fail(at, e.what());
            }
            rawNames_.emplace_back(rawName);
            if (!empty) SkipContent("FIELD");
        }
    }

    // Finds the field for an attribute that the hint missed. It tries the fields from guess on,
    // then the exact bytes among all fields, then the decoded name without regard to case, and
    // returns -1 if none fits.
    int FieldOf(const Attr& a, int guess) {
        // Attributes come in field order with null fields left out: look ahead first.
        for (int j = guess; j < static_cast<int>(rawNames_.size()); ++j)
            if (rawNames_[j] == a.name) return j;
        auto it = byRaw_.find(std::string(a.name));
        if (it != byRaw_.end()) return it->second;
        auto jt = byLower_.find(Lower(DecodeName(a.name, a.at)));
        if (jt != byLower_.end()) return jt->second;
        return -1;
    }

    void RowData() {
        // Shared by the values of all rows to save allocations. A view of it passed to the sink
        // holds only until the next value is decoded, so a sink must copy what it keeps.
        std::string buf;
        std::uint32_t rowNo = 0;
        for (;;) {
            if (EndTag("ROWDATA")) break;
            std::string_view name;
            bool empty;
            const char* at = p_;
            // The hints are switched on for this one tag and start again at the first field for
            // each row. Clearing the pointer straight after keeps them away from other tags.
            hint_ = &hints_;
            hintNext_ = 0;
            const bool started = StartTag(name, empty);
            hint_ = nullptr;
            if (!started) Fail(p_, "unexpected end of the packet inside <ROWDATA>");
            if (name != "ROW") Fail(at, "unexpected element <" + std::string(name) + "> in <ROWDATA>");
            // Both <ROW .../> and <ROW ...></ROW> are accepted. EndTag does not touch attrs_, so
            // the row's attributes are still there for the loop below.
            if (!empty && !EndTag("ROW"))
                Fail(p_, "a ROW holds no elements (nested datasets are not supported)");
            ++rowNo;
            sink_.BeginRow();
            int rowState = 0;
            int guess = 0;
            for (const Attr& a : attrs_) {
                // RowState is a property of the row and not a value. An attribute the hint has
                // already matched to a field goes to that field, even if the field bears this
                // name.
                if (a.field < 0 && a.name == "RowState") {
                    std::int64_t v;
                    if (!internal::ParseInt(a.raw, v) || v < 0 || v > 0xFFFF)
                        Fail(a.at, "RowState is not a number: '" + std::string(a.raw) + "'");
                    rowState = static_cast<int>(v);
                    continue;
                }
                int f = a.field >= 0 ? a.field : FieldOf(a, guess);
                if (f < 0) Fail(a.at, "ROW attribute '" + DecodeName(a.name, a.at) + "' names no field");
                // Storing the row number instead of a flag means that nothing has to be cleared
                // between rows. The mark is set before the null test, so repeating an empty
                // attribute is an error too.
                if (seen_[f] == rowNo) Fail(a.at, "duplicate attribute '" + std::string(a.name) + "'");
                seen_[f] = rowNo;
                guess = f + 1;
                std::string_view text = a.raw;
                if (!a.plain) {
                    Decode(a, buf);
                    text = buf;
                }
                if (text.empty()) continue;  // an empty attribute is null
                if (textField_[f]) {
                    sink_.Text(f, text);
                    continue;
                }
                // Most integers end here without building a Value. Text that does not parse or is
                // out of range falls through to ParseForField; 40000 in a SmallInt field takes
                // that route.
                if (intRange_[f].first <= intRange_[f].second) {
                    std::int64_t v;
                    if (internal::ParseInt(text, v) && v >= intRange_[f].first && v <= intRange_[f].second) {
                        sink_.Int(f, v);
                        continue;
                    }
                }
                // RowState may follow the fields: the placeholder is judged at the end of the row.
                if (sink_.TakesLargeObjectPlaceholder() && IsBinaryLob(defs_[f].type) &&
                    text == kLargeObjectPlaceholder) {
                    // Only the field and its position are stored, as the row state is not yet
                    // known. Such a value therefore reaches the sink after the other values of its
                    // row.
                    placeholders_.emplace_back(f, a.at);
                    continue;
                }
                try {
                    sink_.Typed(f, internal::ParseForField(text, defs_[f]));
                } catch (const DatasetError& e) {
                    Fail(a.at, std::string(e.what()) + " in row " + std::to_string(rowNo));
                }
            }
            for (const auto& [f, at] : placeholders_) {
                // The placeholder is accepted only in rows whose RowState is 1. In other rows it
                // is treated as what it looks like there, a value that is not Base64.
                if (rowState != 1)
                    Fail(at, "field '" + defs_[f].name + "': the value is not Base64 in row " +
                                 std::to_string(rowNo));
                sink_.Typed(f, Value::Bytes(std::string(kLargeObjectPlaceholder)));
            }
            placeholders_.clear();
            sink_.EndRow(rowState);
            // Reported once, after the 64th row, as bytes consumed and bytes in total. A packet
            // with fewer rows makes no such call, so a sink cannot depend on it.
            if (rowNo == 64) sink_.Progress(p_ - b_, e_ - b_);
        }
    }

    const char* b_;
    const char* p_;
    const char* e_;
    internal::PacketSink& sink_;
    std::vector<char> textField_;
    std::vector<std::pair<std::int64_t, std::int64_t>> intRange_;  // empty range: not an integer
    Encoding enc_ = Encoding::Utf8;
    std::vector<Attr> attrs_;
    // A field name prepared for comparison as one word. Names longer than eight bytes have the
    // rest compared with memcmp.
    struct HintName {
        std::string_view name;
        size_t size;
        std::uint64_t head, mask;  // the first eight bytes (fewer for a short name)
    };
    std::vector<HintName> hints_;
    const std::vector<HintName>* hint_ = nullptr;  // field names to try while reading a ROW
    // First field that the next attribute may match; it only grows within a row.
    int hintNext_ = 0;
    std::vector<FieldDef> defs_;
    std::vector<std::string> rawNames_;
    std::unordered_map<std::string, int> byRaw_, byLower_;
    // For each field, the number of the last row in which it appeared.
    std::vector<std::uint32_t> seen_;
    std::vector<std::pair<int, const char*>> placeholders_;  // of the current row: field, where
};

}  // namespace

// Maps the fieldtype and subtype of a packet to a FieldDef. The type names are compared exactly
// and the subtype in lower case; a pair that is not listed throws DatasetError, so an unsupported
// type stops the read before any row.
FieldDef FieldDefFromPacket(std::string_view name, std::string_view fieldtype, std::string_view subtype,
                            int width, int decimals) {
    FieldDef d;
    d.name = std::string(name);
    const std::string st = Lower(subtype);
    // Never returns; the return type is only there for the lambda's signature.
    auto bad = [&]() -> FieldDef {
        std::string what = "field '" + d.name + "' has an unknown type '" + std::string(fieldtype) + "'";
        if (!subtype.empty()) what += " with SUBTYPE '" + std::string(subtype) + "'";
        throw DatasetError(what);
    };
    // No subtype is always accepted. With an empty list, any subtype at all is refused.
    auto only = [&](std::initializer_list<const char*> allowed) {
        if (st.empty()) return;
        for (const char* a : allowed)
            if (st == a) return;
        bad();
    };
    const std::string_view t = fieldtype;
    // The unsigned byte goes to Word and the signed one to SmallInt, so each lands in a type whose
    // range holds it.
    if (t == "i1" || t == "i2" || t == "ui1") {
        only({});
        d.type = t == "ui1" ? FieldType::Word : FieldType::SmallInt;
    } else if (t == "ui2") {
        only({});
        d.type = FieldType::Word;
    } else if (t == "i4") {
        only({"autoinc"});
        d.type = st == "autoinc" ? FieldType::AutoInc : FieldType::Integer;
    } else if (t == "i8" || t == "ui4" || t == "ui8") {
        // ui8 values above the 64-bit signed range are refused as out of range, row by row.
        only({"autoinc"});
        // An unsigned 32-bit value can exceed Integer, up to 4294967295, so ui4 needs the 64-bit
        // type as well.
        d.type = FieldType::LargeInt;
    } else if (t == "r8") {
        only({"money"});
        d.type = st == "money" ? FieldType::Currency : FieldType::Float;
    } else if (t == "r4") {
        only({});
        d.type = FieldType::Float;
    } else if (t == "fixed" || t == "fixedFMT") {
        only({"money"});
        d.type = FieldType::BCD;
        // The width carries the precision. Without one 32 is assumed: decimals 4 alone gives
        // precision 32 and scale 4.
        d.precision = width > 0 ? width : 32;
        d.scale = decimals;
        // The scale counts digits within the precision, so 10 and 2 pass while 4 and 6 are
        // refused.
        if (d.precision > 64 || d.scale > d.precision)
            throw DatasetError("field '" + d.name + "': bad decimal precision " + std::to_string(width) +
                               " and scale " + std::to_string(decimals));
    } else if (t == "boolean") {
        only({});
        d.type = FieldType::Boolean;
    } else if (t == "date") {
        only({});
        d.type = FieldType::Date;
    } else if (t == "time") {
        only({});
        d.type = FieldType::Time;
    } else if (t == "dateTime" || t == "SQLdateTime") {
        only({});
        d.type = FieldType::DateTime;
    } else if (t == "string" || t == "string.uni") {
        if (t == "string")
            only({"fixedchar", "guid"});
        else
            only({"fixedwidechar"});
        const bool wide = t == "string.uni";
        // The guid subtype is accepted but leaves no trace: such a field becomes an ordinary
        // String of the given width.
        d.fixedLength = st == "fixedchar" || st == "fixedwidechar";
        d.type = wide ? FieldType::WideString : d.fixedLength ? FieldType::FixedChar : FieldType::String;
        d.size = width;
    } else if (t == "bin.hex") {
        // The subtype decides between memo, picture and binary. Without one a width means a
        // bounded VarBytes field, and no width means a Blob.
        if (st == "text" || st == "widetext")
            d.type = FieldType::Memo;
        else if (st == "formatted")
            d.type = FieldType::FmtMemo;
        else if (st == "graphics")
            d.type = FieldType::Graphic;
        else if (st == "binary")
            d.type = FieldType::Blob;
        else if (st.empty())
            d.type = width > 0 ? FieldType::VarBytes : FieldType::Blob;
        else
            bad();
        // Only VarBytes keeps the width as its size; for the large object types it is dropped.
        if (d.type == FieldType::VarBytes) d.size = width;
    } else {
        bad();
    }
    return d;
}

namespace internal {
void ReadPacketInto(std::string_view packet, PacketSink& sink) { Reader(packet, sink).Run(); }
}  // namespace internal

void ReadPacket(std::string_view packet, const std::function<void(const std::vector<FieldDef>&)>& onFields,
                const std::function<void(std::vector<Value>&&, int rowState)>& onRow) {
    // Adapts the streaming sink to the two callbacks by collecting a row of Values. It holds the
    // callbacks by reference, which is enough because it lives only for this call.
    struct ValueSink : internal::PacketSink {
        const std::function<void(const std::vector<FieldDef>&)>& onFields;
        const std::function<void(std::vector<Value>&&, int)>& onRow;
        std::vector<Value> row;
        size_t width = 0;
        ValueSink(const std::function<void(const std::vector<FieldDef>&)>& f,
                  const std::function<void(std::vector<Value>&&, int)>& r)
            : onFields(f), onRow(r) {}
        void Fields(const std::vector<FieldDef>& defs) override {
            width = defs.size();
            onFields(defs);
        }
        // Refills the row with nulls, so attributes left out read as null. It also restores the
        // size, since EndRow has moved the previous row away.
        void BeginRow() override { row.assign(width, Value()); }
        void Text(int f, std::string_view t) override { row[f] = Value::Text(std::string(t)); }
        void Typed(int f, Value&& v) override { row[f] = std::move(v); }
        // Asks for rows with a large object placeholder to be delivered; the callback then gets
        // the placeholder's own bytes as the value, not the object.
        bool TakesLargeObjectPlaceholder() const override { return true; }
        void EndRow(int state) override { onRow(std::move(row), state); }
    } sink(onFields, onRow);
    internal::ReadPacketInto(packet, sink);
}

// ---------------------------------------------------------------- writer

struct PacketWriter::Impl {
    std::vector<FieldDef> defs;
    std::vector<std::string> names;  // GBK bytes
    std::string out;
    bool done = false;
};

namespace {

// Works on the UTF-8 name, where any byte from 0x80 up passes. Quotes, spaces, '&' and '<' do not,
// so a name that passes can stand in a tag unescaped.
bool IsXmlName(std::string_view s) {
    if (s.empty() || !IsNameStart(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!IsNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// Converts without escaping markup, so it is for names that IsXmlName has passed. Plain ASCII is
// the same in GBK and is copied as it is.
void AppendGbk(std::string& out, std::string_view utf8) {
    if (text::IsAscii(utf8)) {
        out += utf8;
        return;
    }
    try {
        out += text::Utf8ToGbkXml(utf8);
    } catch (const text::EncodingError& e) {
        throw DatasetError(std::string("cannot write a data packet: ") + e.what());
    }
}

// What internal::XmlEscape escapes, written with the GBK conversion in the same pass.
constexpr text::XmlEntities kEntities = text::PacketEntities();

void AppendGbkText(std::string& out, std::string_view utf8) {
    try {
        text::AppendGbkXml(out, utf8, kEntities);
    } catch (const text::EncodingError& e) {
        throw DatasetError(std::string("cannot write a data packet: ") + e.what());
    }
}

void AppendInt(std::string& out, std::int64_t v) {
    // The longest value, the lowest 64-bit integer, takes 20 characters, so to_chars cannot run
    // out of room and its error code need not be read.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

// Writes everything up to the first row at once. The fields cannot change afterwards, because
// their names and types are already in the output.
PacketWriter::PacketWriter(std::vector<FieldDef> defs) : d_(std::make_unique<Impl>()) {
    d_->defs = std::move(defs);
    std::string& o = d_->out;
    o = "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?><DATAPACKET "
        "version=\"2.0\"><METADATA><FIELDS>";
    for (const FieldDef& f : d_->defs) {
        // The name goes unescaped into attribute names of every ROW: it must be an XML name.
        if (!IsXmlName(f.name))
            throw DatasetError("field name '" + f.name + "' cannot be written in a data packet");
        std::string gbk;
        AppendGbk(gbk, f.name);
        // IsXmlName admits no '&', so one found here was put in by the conversion as a character
        // reference for something GBK lacks. A reference is not allowed within an attribute name.
        if (gbk.find('&') != std::string::npos)
            throw DatasetError("field name '" + f.name + "' cannot be written in GBK");
        d_->names.push_back(gbk);
        o += "<FIELD attrname=\"";
        o += gbk;
        o += "\" fieldtype=\"";
        // The fragment stands between the quote that opens fieldtype and the one that closes the
        // tag's last value. If it adds further attributes, it must leave the last of them open.
        o += internal::TypeFragment(f);
        o += "\" />";
    }
    o += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
}

PacketWriter::~PacketWriter() = default;

void PacketWriter::AddRow(const std::vector<Value>& values) {
    // Checked before BeginRow, so a row of the wrong length leaves the output untouched.
    if (values.size() != d_->defs.size())
        throw DatasetError("PacketWriter: a row of " + std::to_string(values.size()) + " values for " +
                           std::to_string(d_->defs.size()) + " fields");
    BeginRow();
    for (size_t i = 0; i < values.size(); ++i)
        if (!values[i].IsNull()) AddValue(static_cast<int>(i), values[i]);
    EndRow();
}

// Opens a tag that EndRow must close. In between come AddText and AddValue calls, at most one per
// field, because Reader refuses a repeated attribute.
void PacketWriter::BeginRow() {
    if (d_->done) throw DatasetError("PacketWriter: the packet is already finished");
    d_->out += "<ROW";
}

// The direct way for text the caller already holds as UTF-8, without building a Value. It does not
// look at the field's type; the caller must pick a field for which text is right.
void PacketWriter::AddText(int field, std::string_view utf8) {
    std::string& o = d_->out;
    o += ' ';
    o += d_->names.at(static_cast<size_t>(field));
    o += "=\"";
    AppendGbkText(o, utf8);
    o += '"';
}

// A null writes nothing, and Reader takes a missing attribute as null. Otherwise the stored kind
// and the field type together choose the form: escaped text, Base64 for binary fields, decimal
// digits, or ValueToText for the rest.
void PacketWriter::AddValue(int field, const Value& v) {
    if (v.IsNull()) return;
    // The range check happens here, before anything is appended. names has the same length as
    // defs, so it can be indexed without a second check.
    const FieldDef& f = d_->defs.at(static_cast<size_t>(field));
    std::string& o = d_->out;
    o += ' ';
    o += d_->names[static_cast<size_t>(field)];
    o += "=\"";
    if (auto* s = std::get_if<std::string>(&v.storage()); s && IsTextType(f.type))
        AppendGbkText(o, *s);
    else if (s && (f.type == FieldType::Blob || f.type == FieldType::Graphic || f.type == FieldType::Bytes ||
                   f.type == FieldType::VarBytes))
        text::AppendBase64(o, *s);
    else if (auto* i = std::get_if<std::int64_t>(&v.storage()))
        AppendInt(o, *i);
    else
        AppendGbkText(o, ValueToText(v, f.type));
    o += '"';
}

void PacketWriter::EndRow() { d_->out += "/>"; }

// Closes the packet and moves the buffer out, so it can be called once only. The done flag makes a
// second Finish or a later BeginRow throw instead of writing to the emptied buffer.
std::string PacketWriter::Finish() {
    if (d_->done) throw DatasetError("PacketWriter: the packet is already finished");
    d_->done = true;
    d_->out += "</ROWDATA></DATAPACKET>";
    return std::move(d_->out);
}

}  // namespace korvane::dataset
