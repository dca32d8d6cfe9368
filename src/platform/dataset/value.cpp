// Values: decimals, text forms, conversions to a field's type, comparisons, escaping.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/dataset/dataset_internal.h"

namespace korvane::dataset {

// Turns field values into text, parses text back into values, fits values to a field's type and
// orders them against each other. ConvertForField accepts any stored value: it renders it as text
// for text and binary fields, sends trimmed text and integers on to ParseForField, and handles
// most other cases itself. The low-level parsers report failure through a bool, while
// ParseForField and ConvertForField turn it into a DatasetError that names the field.
// CompareValues accepts mixed storage kinds, parsing text to match the other side and falling back
// to display text. Nothing here keeps mutable shared state.
bool IsTextType(FieldType t) noexcept {
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString ||
           t == FieldType::Memo || t == FieldType::FmtMemo;
}

// Overlaps with IsTextType: Memo and FmtMemo satisfy both tests, so neither test can be used as
// the negation of the other.
bool IsLargeObject(FieldType t) noexcept {
    return t == FieldType::Blob || t == FieldType::Graphic || t == FieldType::Memo || t == FieldType::FmtMemo;
}

bool IsIntegerType(FieldType t) noexcept {
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word ||
           t == FieldType::AutoInc || t == FieldType::LargeInt;
}

namespace {

// Text and raw bytes share the string alternative of a value, so the field type alone decides
// whether a string is Base64 encoded on output.
bool IsBinaryType(FieldType t) noexcept {
    return t == FieldType::Blob || t == FieldType::Graphic || t == FieldType::Bytes ||
           t == FieldType::VarBytes;
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

[[noreturn]] void FieldFail(const FieldDef& def, const std::string& what) {
    throw DatasetError("field '" + def.name + "': " + what);
}

// Also true for an empty view, because all_of over nothing is true.
bool AllZero(std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
}

}  // namespace

// ---------------------------------------------------------------- Bcd

Bcd Bcd::FromText(std::string_view text, int precision, int scale) {
    // Worked case with precision 6 and scale 2: "12.345" gives the parts "12" and "345", rounds to
    // "12" and "35", and is stored as the digits "001235" with the point implied by the scale.
    std::string_view s = internal::Trim(text);
    // Blank text yields a default Bcd and is not treated as an error.
    if (s.empty()) return Bcd{};
    auto fail = [&](const char* why) -> Bcd {
        throw DatasetError("'" + std::string(text) + "' is not a decimal: " + why);
    };
    if (precision <= 0 || precision > 64) return fail("precision out of range");
    bool neg = false;
    size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        ++i;
    }
    std::string intPart, frac;
    // Counts digits on both sides of the point, so ".5" and "5." are accepted while "." or a lone
    // sign is refused.
    size_t digitsSeen = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++digitsSeen) intPart += s[i];
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && IsDigit(s[i]); ++i, ++digitsSeen) frac += s[i];
    }
    if (i != s.size() || digitsSeen == 0) return fail("not a number");
    // For an all-zero part find_first_not_of returns npos; min turns that into the full length, so
    // "000" becomes empty and uses up none of the precision.
    intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
    // A negative scale means the text sets it: "1.250" gets scale 3.
    if (scale < 0) {
        scale = static_cast<int>(frac.size());
        if (scale > precision) return fail("too many digits");
    }
    if (scale > precision) return fail("scale above precision");
    if (static_cast<int>(frac.size()) > scale) {
        // Round half away from zero at the field's scale.
        bool up = frac[scale] >= '5';
        frac.resize(scale);
        std::string all = intPart + frac;
        // Only the first dropped digit decides the rounding. The carry runs through both parts as
        // one string: "9.996" at scale 2 becomes "999", then "000", and the inserted 1 makes it
        // "1000", that is 10.00.
        if (up) {
            int k = static_cast<int>(all.size()) - 1;
            while (k >= 0 && all[k] == '9') all[k--] = '0';
            if (k >= 0)
                ++all[k];
            else
                all.insert(all.begin(), '1');
        }
        // The split is counted from the right because a carry may have made the string one digit
        // longer, and that digit belongs to the integer part.
        intPart = all.substr(0, all.size() - frac.size());
        frac = all.substr(all.size() - frac.size());
        intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
    }
    frac.append(scale - frac.size(), '0');
    // Checked after rounding so that a carry into a new digit is caught: "99.96" with precision 3
    // and scale 1 rounds to 100.0, which needs three integer digits where two are allowed.
    int intDigits = precision - scale;
    if (static_cast<int>(intPart.size()) > intDigits) return fail("too many digits for its precision");
    Bcd r;
    r.precision = precision;
    r.scale = scale;
    // Padding on both sides makes the digit string exactly precision characters long. ToText and
    // CompareBcd test for that length and do not read a value that breaks it as a number.
    r.digits = std::string(intDigits - intPart.size(), '0') + intPart + frac;
    // Zero never carries a sign, so "-0.00" is stored as non-negative, as is "-0.004" once it is
    // rounded to scale 2.
    r.negative = neg && !AllZero(r.digits);
    return r;
}

// Drops the padding again: "001235" at scale 2 prints as "12.35", and "0050" at scale 2 as "0.5".
// A value whose digit count and scale do not fit together gives an empty string, which differs
// from the "0" of a real zero.
std::string Bcd::ToText() const {
    if (precision <= 0 || digits.size() != static_cast<size_t>(precision) || scale < 0 || scale > precision)
        return "";
    if (AllZero(digits)) return "0";
    std::string_view d(digits);
    std::string_view ip = d.substr(0, precision - scale), fp = d.substr(precision - scale);
    ip.remove_prefix(std::min(ip.find_first_not_of('0'), ip.size()));
    while (!fp.empty() && fp.back() == '0') fp.remove_suffix(1);
    std::string r = negative ? "-" : "";
    r += ip.empty() ? std::string_view("0") : ip;
    if (!fp.empty()) {
        r += '.';
        r += fp;
    }
    return r;
}

// ---------------------------------------------------------------- texts

std::string ValueToText(const Value& v, FieldType type) {
    // This is the exact form, as opposed to DisplayText: a null becomes empty text, and binary
    // strings become Base64.
    return std::visit(
        [&](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, bool>) {
                return x ? "TRUE" : "FALSE";
            } else if constexpr (std::is_same_v<T, double>) {
                char buf[64];
                // Without a precision argument to_chars writes the shortest text that reads back
                // as the same double, so no digits are lost on a round trip.
                auto r = std::to_chars(buf, buf + sizeof buf, x);
                return std::string(buf, r.ptr);
            } else if constexpr (std::is_same_v<T, Bcd>) {
                return x.ToText();
            } else if constexpr (std::is_same_v<T, DateTime>) {
                return internal::FormatDateTime(x, type, 'T');
            } else {
                return IsBinaryType(type) ? internal::Base64Encode(x) : x;
            }
        },
        v.storage());
}

std::string ValueToDisplayText(const Value& v, FieldType type) { return internal::DisplayText(v, type); }

namespace internal {

// Returns a view into the caller's characters, which must outlive the result.
std::string_view Trim(std::string_view s) noexcept {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only, so the bytes of multi-byte characters pass through untouched
// whatever the locale.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool ParseInt(std::string_view s, std::int64_t& out) noexcept {
    // from_chars does not accept a leading plus sign, so one is removed here.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be consumed and the value must fit in 64 bits. For "12a" the result is
    // false although out already holds 12, so callers must not use out after a failure.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseDouble(std::string_view s, double& out) noexcept {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return false;
    // from_chars also takes "inf" and "nan"; a number here starts with a digit, sign or point.
    char c = s[0] == '-' && s.size() > 1 ? s[1] : s[0];
    if (!IsDigit(c) && c != '.') return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // Trailing characters fail, and so does a value beyond the range of double such as "1e400".
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

bool ParseBool(std::string_view s, bool& out) noexcept {
    std::string l = Lower(s);
    if (l == "true" || l == "1") {
        out = true;
        return true;
    }
    if (l == "false" || l == "0") {
        out = false;
        return true;
    }
    return false;
}

namespace {

// Reads exactly n digits and checks the bounds itself, so callers can probe a position past the
// end of the text. out is written only on success.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (!IsDigit(s[i])) return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// The month must be 1 to 12, as it indexes the table. The century rule makes February 1900 28 days
// long and February 2000 29.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// hh:mm[:ss[.fff|fff]] at s[pos..], to the end of s.
bool ParseTimePart(std::string_view s, size_t pos, DateTime& out) {
    if (!Digits(s, pos, 2, out.hour) || pos + 2 >= s.size() || s[pos + 2] != ':' ||
        !Digits(s, pos + 3, 2, out.minute))
        return false;
    pos += 5;
    if (pos < s.size()) {
        if (s[pos] != ':' || !Digits(s, pos + 1, 2, out.second)) return false;
        pos += 3;
        if (pos < s.size()) {
            if (s[pos] == '.') ++pos;
            // Exactly three characters must remain, so "10:20:30.250" and "10:20:30250" both give
            // 250 milliseconds, while "10:20:30.25" is refused.
            if (s.size() - pos != 3 || !Digits(s, pos, 3, out.msec)) return false;
            pos += 3;
        }
    }
    return out.hour < 24 && out.minute < 60 && out.second < 60;
}

}  // namespace

bool ParseDateTime(std::string_view s, DateTime& out, bool timeAlone) noexcept {
    // Parsing fills a local copy, so out keeps its old content when any part fails.
    DateTime r;
    // Only a time field may omit the date. A longer text that starts with a date still goes
    // through the date branches below, even for a time field.
    if (timeAlone && s.size() >= 5 && s[2] == ':') {
        if (!ParseTimePart(s, 0, r)) return false;
        out = r;
        return true;
    }
    size_t pos;
    // Two date layouts are accepted, "2024-02-29" and "20240229"; pos ends up just after the date
    // in either case.
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!Digits(s, 0, 4, r.year) || !Digits(s, 5, 2, r.month) || !Digits(s, 8, 2, r.day)) return false;
        pos = 10;
    } else {
        if (!Digits(s, 0, 4, r.year) || !Digits(s, 4, 2, r.month) || !Digits(s, 6, 2, r.day)) return false;
        pos = 8;
    }
    // The month range is tested before DaysInMonth runs, because the short-circuit keeps a bad
    // month from indexing outside its table.
    if (r.year < 1 || r.month < 1 || r.month > 12 || r.day < 1 || r.day > DaysInMonth(r.year, r.month))
        return false;
    // A date may stand alone. Once anything follows it, a separator and a complete time are
    // required, so a trailing "T" fails.
    if (pos < s.size()) {
        if (s[pos] != 'T' && s[pos] != ' ') return false;
        if (!ParseTimePart(s, pos + 1, r)) return false;
    }
    out = r;
    return true;
}

// Types other than Date and Time get the full stamp, including text types passed in by
// DisplayText. Milliseconds are not written.
std::string FormatDateTime(const DateTime& v, FieldType type, char separator) {
    char buf[48];
    if (type == FieldType::Date)
        snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
    else if (type == FieldType::Time)
        snprintf(buf, sizeof buf, "%02d:%02d:%02d", v.hour, v.minute, v.second);
    else
        snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d", v.year, v.month, v.day, separator, v.hour,
                 v.minute, v.second);
    return buf;
}

std::string DisplayText(const Value& v, FieldType type) {
    if (auto* d = std::get_if<DateTime>(&v.storage())) return FormatDateTime(*d, type, ' ');
    if (auto* b = std::get_if<bool>(&v.storage())) return *b ? "True" : "False";
    if (auto* f = std::get_if<double>(&v.storage())) {
        char buf[64];
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as 0.3, where ValueToText
        // would give 0.30000000000000004.
        snprintf(buf, sizeof buf, "%.15g", *f);
        return buf;
    }
    // Strings are returned as they are, so binary content is not Base64 encoded here as it is in
    // ValueToText.
    if (auto* s = std::get_if<std::string>(&v.storage())) return *s;
    return ValueToText(v, type);
}

std::string CutText(std::string s, const FieldDef& def) {
    // A size of zero or less means no limit, and memo types are not cut either.
    if (def.size <= 0 || def.type == FieldType::Memo || def.type == FieldType::FmtMemo) return s;
    // The size counts characters for WideString and GBK bytes for the other types, although the
    // string itself is walked as UTF-8. With size 5, three Chinese characters cost 2 each in a
    // FixedChar field: the third would reach 6, so two are kept.
    const bool chars = def.type == FieldType::WideString;
    size_t used = 0, i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the UTF-8 sequence, so a cut never falls inside a
        // complete character. A byte that is no valid lead counts as one character.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        size_t cost = chars || b < 0x80 ? 1 : 2;  // every non-ASCII GBK character takes two bytes
        if (used + cost > static_cast<size_t>(def.size)) break;
        used += cost;
        // The min keeps i inside the string when the last sequence is incomplete.
        i = std::min(s.size(), i + n);
    }
    s.resize(i);
    return s;
}

namespace {

// Booleans count as numbers, so true compares equal to 1.
bool IsNumericStorage(const Value::Storage& s) {
    return std::holds_alternative<std::int64_t>(s) || std::holds_alternative<double>(s) ||
           std::holds_alternative<Bcd>(s) || std::holds_alternative<bool>(s);
}

double ToDouble(const Value::Storage& s) {
    if (auto* i = std::get_if<std::int64_t>(&s)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&s)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&s)) return *d;
    if (auto* c = std::get_if<Bcd>(&s)) return BcdToDouble(*c);
    // Text and date-times would end up as 0 here; callers rule them out first.
    return 0;
}

// A text read as a number for comparisons and conversions: integer when it is one.
bool TextAsNumber(std::string_view t, Value& out) {
    t = Trim(t);
    std::int64_t i;
    double d;
    // Integers are tried first because a double cannot hold every 64-bit integer:
    // "9007199254740993" would become 9007199254740992.
    if (ParseInt(t, i)) {
        out = Value::Int(i);
        return true;
    }
    if (ParseDouble(t, d)) {
        out = Value::Float(d);
        return true;
    }
    return false;
}

template <typename T>
int Cmp(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

int CompareNumbers(const Value::Storage& a, const Value::Storage& b) {
    auto* ia = std::get_if<std::int64_t>(&a);
    auto* ib = std::get_if<std::int64_t>(&b);
    // Two integers or two decimals are compared exactly; a mixed pair goes through double, with
    // its limited precision.
    if (ia && ib) return Cmp(*ia, *ib);
    auto* ca = std::get_if<Bcd>(&a);
    auto* cb = std::get_if<Bcd>(&b);
    if (ca && cb) return CompareBcd(*ca, *cb);
    return Cmp(ToDouble(a), ToDouble(b));
}

// Plain byte order, so case matters, with the result reduced to -1, 0 or 1.
int CompareTexts(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Null and empty text are treated as the same thing in comparisons.
bool IsEmptyValue(const Value::Storage& s) {
    if (std::holds_alternative<std::monostate>(s)) return true;
    auto* t = std::get_if<std::string>(&s);
    return t && t->empty();
}

}  // namespace

double BcdToDouble(const Bcd& b) {
    std::string t = b.ToText();
    double d = 0;
    // A malformed decimal has empty text and so yields 0.
    if (!t.empty()) std::from_chars(t.data(), t.data() + t.size(), d);
    return d;
}

// Compares digit strings directly, so no precision is lost and the scales may differ: "01250" at
// scale 2 and "125" at scale 1 both reduce to "12" and "5" and are equal.
int CompareBcd(const Bcd& a, const Bcd& b) noexcept {
    auto split = [](const Bcd& x, std::string_view& ip, std::string_view& fp) {
        std::string_view d(x.digits);
        if (x.precision <= 0 || d.size() != static_cast<size_t>(x.precision) || x.scale < 0 ||
            x.scale > x.precision) {
            // A malformed decimal gets two empty parts and therefore compares as zero.
            ip = fp = {};
            return;
        }
        ip = d.substr(0, x.precision - x.scale);
        fp = d.substr(x.precision - x.scale);
        ip.remove_prefix(std::min(ip.find_first_not_of('0'), ip.size()));
        while (!fp.empty() && fp.back() == '0') fp.remove_suffix(1);
    };
    std::string_view ai, af, bi, bf;
    split(a, ai, af);
    split(b, bi, bf);
    bool az = ai.empty() && af.empty(), bz = bi.empty() && bf.empty();
    // The sign comes from the stripped parts, so a zero is 0 whatever its negative flag says.
    // Different signs settle the order without looking at the digits.
    int sa = az ? 0 : a.negative ? -1 : 1, sb = bz ? 0 : b.negative ? -1 : 1;
    if (sa != sb) return sa < sb ? -1 : 1;
    int mag;
    // With leading zeros gone, the longer integer part is the larger number; equal lengths compare
    // digit by digit.
    if (ai.size() != bi.size())
        mag = ai.size() < bi.size() ? -1 : 1;
    else if (int c = ai.compare(bi); c != 0)
        mag = c < 0 ? -1 : 1;
    else {
        int c2 = af.compare(bf);  // trailing zeros stripped, so lexicographic order is numeric
        mag = c2 < 0 ? -1 : c2 > 0 ? 1 : 0;
    }
    // For two negatives the larger magnitude is the smaller number: -3 against -2 has mag 1 and
    // returns -1.
    return sa < 0 ? -mag : mag;
}

int CompareValues(const Value& a, FieldType ta, const Value& b, FieldType tb) {
    const auto& sa = a.storage();
    const auto& sb = b.storage();
    // Fast paths for what filters and indexes compare most.
    if (auto* xa = std::get_if<std::string>(&sa)) {
        // Two texts are compared as text even when both look numeric, so "10" sorts before "9".
        // Empty text still comes first, in line with the rule for empty values below.
        if (auto* xb = std::get_if<std::string>(&sb)) return CompareTexts(*xa, *xb);
    }
    if (auto* xa = std::get_if<std::int64_t>(&sa)) {
        if (auto* xb = std::get_if<std::int64_t>(&sb)) return Cmp(*xa, *xb);
    }
    bool ea = IsEmptyValue(sa), eb = IsEmptyValue(sb);
    // Empty values sort before all others and equal each other. This must precede the parsing
    // below, which cannot read an empty text.
    if (ea || eb) return ea && eb ? 0 : ea ? -1 : 1;
    const bool na = IsNumericStorage(sa), nb = IsNumericStorage(sb);
    if (na && nb) return CompareNumbers(sa, sb);
    auto* da = std::get_if<DateTime>(&sa);
    auto* db = std::get_if<DateTime>(&sb);
    if (da && db) return Cmp(*da, *db);
    auto* xa = std::get_if<std::string>(&sa);
    auto* xb = std::get_if<std::string>(&sb);
    if ((na && xb) || (nb && xa)) {
        Value n;
        // Text against a number is compared by value, so the text "10" is above the integer 9. The
        // operand order is kept in both branches, since swapping it would flip the sign.
        if (TextAsNumber(xa ? *xa : *xb, n))
            return xa ? CompareNumbers(n.storage(), sb) : CompareNumbers(sa, n.storage());
    }
    if ((da && xb) || (db && xa)) {
        DateTime d;
        // The type of the side that holds the date-time decides whether the text may be a time
        // without a date.
        const bool timeAlone = (da ? ta : tb) == FieldType::Time;
        if (ParseDateTime(Trim(xa ? *xa : *xb), d, timeAlone)) return xa ? Cmp(d, *db) : Cmp(*da, d);
    }
    // Last resort for pairs with no common form, such as a number against a date-time or a text
    // that did not parse.
    return CompareTexts(DisplayText(a, ta), DisplayText(b, tb));
}

Value ConvertForField(const Value& v, const FieldDef& def) {
    const auto& s = v.storage();
    if (v.IsNull()) return v;
    const FieldType t = def.type;
    auto* text = std::get_if<std::string>(&s);
    if (IsTextType(t) || IsBinaryType(t)) {
        std::string r = text ? *text : DisplayText(v, t);
        // Only text types are cut to the field's size; binary content keeps its full length.
        if (IsTextType(t)) r = CutText(std::move(r), def);
        return Value::Text(std::move(r));
    }
    if (text) {
        std::string_view tt = Trim(*text);
        // For fields that are neither text nor binary, blank text means null, not an error.
        if (tt.empty()) return Value();
        return ParseForField(tt, def);
    }
    auto* dt = std::get_if<DateTime>(&s);
    if (IsIntegerType(t)) {
        std::int64_t i;
        if (auto* x = std::get_if<std::int64_t>(&s))
            i = *x;
        else if (auto* b = std::get_if<bool>(&s))
            i = *b ? 1 : 0;
        else if (!dt) {
            // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
            double d = std::round(ToDouble(s));
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too. The limits lie just inside the 64-bit range, which keeps the cast below
            // defined.
            if (!(d >= -9.2e18 && d <= 9.2e18)) FieldFail(def, "value out of range");
            i = static_cast<std::int64_t>(d);
        } else
            FieldFail(def, "a date-time is not an integer");
        return ParseForField(std::to_string(i), def);  // range check by type
    }
    switch (t) {
        case FieldType::Boolean:
            if (auto* b = std::get_if<bool>(&s)) return Value::Bool(*b);
            if (dt) FieldFail(def, "a date-time is not a boolean");
            return Value::Bool(ToDouble(s) != 0);
        case FieldType::Float:
        case FieldType::Currency: {
            if (dt) FieldFail(def, "a date-time is not a number");
            double d = ToDouble(s);
            // Currency keeps four decimals: 1.23456 is scaled to 12345.6, rounded to 12346 and
            // stored as 1.2346.
            if (t == FieldType::Currency) d = std::round(d * 10000) / 10000;
            return Value::Float(d);
        }
        case FieldType::BCD: {
            if (dt) FieldFail(def, "a date-time is not a number");
            // This text is kept for integers; the other numeric kinds replace it below. A boolean
            // must become a digit, since Bcd::FromText refuses "TRUE".
            std::string txt = ValueToText(v, FieldType::Float);
            if (auto* c = std::get_if<Bcd>(&s)) txt = c->ToText();
            if (auto* b = std::get_if<bool>(&s)) txt = *b ? "1" : "0";
            if (auto* d = std::get_if<double>(&s)) {
                char buf[64];
                // Fixed notation is required because Bcd::FromText does not read exponents, which
                // the shortest form uses for large or tiny values. A negative scale is formatted
                // as 0 decimals.
                snprintf(buf, sizeof buf, "%.*f", std::clamp(def.scale, 0, 30), *d);
                txt = buf;
            }
            return ParseForField(txt, def);
        }
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime: {
            if (!dt) FieldFail(def, "'" + DisplayText(v, t) + "' is not a date-time");
            DateTime r = *dt;
            // Zero is allowed for year, month and day because a stamp from a time field has no
            // date; ParseForField and the Time line below set those parts to 0.
            if (r.year < 0 || r.year > 9999 || r.month < 0 || r.month > 12 || r.day < 0 || r.day > 31 ||
                r.hour < 0 || r.hour > 23 || r.minute < 0 || r.minute > 59 || r.second < 0 || r.second > 59 ||
                r.msec < 0 || r.msec > 999)
                FieldFail(def, "'" + DisplayText(v, t) + "' is not a valid date-time");
            // Parts the field type does not hold are zeroed, just as ParseForField does, so a
            // value is stored the same way whether it arrived as text or as a stamp.
            if (t == FieldType::Date) r.hour = r.minute = r.second = r.msec = 0;
            if (t == FieldType::Time) r.year = r.month = r.day = 0;
            return Value::Stamp(r);
        }
        default:
            FieldFail(def, "cannot hold this value");
    }
}

// Expects text that is already trimmed, as ConvertForField passes it: the number parsers refuse
// surrounding spaces. Empty text gives null for every type, and text types take the rest
// unchanged, without cutting it to the field's size.
Value ParseForField(std::string_view text, const FieldDef& def) {
    if (text.empty()) return Value();
    const FieldType t = def.type;
    if (IsTextType(t)) return Value::Text(std::string(text));
    if (IsIntegerType(t)) {
        std::int64_t i;
        if (!ParseInt(text, i)) FieldFail(def, "'" + std::string(text) + "' is not an integer");
        // The 32-bit range applies to Integer and AutoInc; the lines below replace it for the
        // other integer types. For example, 40000 fits a Word but fails for a SmallInt.
        std::int64_t lo = INT32_MIN, hi = INT32_MAX;
        if (t == FieldType::SmallInt) lo = -32768, hi = 32767;
        if (t == FieldType::Word) lo = 0, hi = 65535;
        if (t == FieldType::LargeInt) lo = INT64_MIN, hi = INT64_MAX;
        if (i < lo || i > hi) FieldFail(def, std::string(text) + " is out of range");
        return Value::Int(i);
    }
    switch (t) {
        case FieldType::Boolean: {
            bool b;
            if (!ParseBool(text, b)) FieldFail(def, "'" + std::string(text) + "' is not a boolean");
            return Value::Bool(b);
        }
        case FieldType::Float:
        case FieldType::Currency: {
            double d;
            if (!ParseDouble(text, d)) FieldFail(def, "'" + std::string(text) + "' is not a number");
            return Value::Float(d);
        }
        case FieldType::BCD:
            try {
                // A field without a precision gets 32 digits; a negative scale lets the text
                // choose its own.
                return Value::Decimal(Bcd::FromText(text, def.precision > 0 ? def.precision : 32, def.scale));
            } catch (const DatasetError& e) {
                // Bcd::FromText does not know the field, so its message is rethrown with the
                // field's name in front.
                FieldFail(def, e.what());
            }
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime: {
            DateTime d;
            if (!ParseDateTime(text, d, t == FieldType::Time))
                FieldFail(def, "'" + std::string(text) + "' is not a date-time");
            if (t == FieldType::Date) d.hour = d.minute = d.second = d.msec = 0;
            if (t == FieldType::Time) d.year = d.month = d.day = 0;
            return Value::Stamp(d);
        }
        default: {  // binary: Base64 on the wire
            std::string bytes;
            if (!Base64Decode(text, bytes)) FieldFail(def, "the value is not Base64");
            return Value::Bytes(std::move(bytes));
        }
    }
}

// ---------------------------------------------------------------- escaping

std::string XmlEscape(std::string_view s) {
    // Text ends at the first NUL, a character XML cannot represent even as a reference. Without a
    // NUL, find returns npos and substr keeps everything.
    s = s.substr(0, s.find('\0'));
    std::string r;
    r.reserve(s.size() + 8);
    for (char c : s) {
        switch (c) {
            case '&':
                r += "&amp;";
                break;
            case '<':
                r += "&lt;";
                break;
            case '>':
                r += "&gt;";
                break;
            case '\'':
                r += "&apos;";
                break;
            case '"':
                r += "&quot;";
                break;
            // Line breaks and tabs are written as character references because an XML parser turns
            // raw ones inside an attribute value into spaces.
            case '\r':
                r += "&#013;";
                break;
            case '\n':
                r += "&#010;";
                break;
            case '\t':
                r += "&#009;";
                break;
            default:
                r += c;
        }
    }
    return r;
}

// The result goes inside an attribute value whose opening quote and final closing quote the caller
// supplies. That is why some fragments close the quote, add further attributes and leave the last
// one open: a FixedChar of size 10 gives string" SUBTYPE="FixedChar" WIDTH="10.
std::string TypeFragment(const FieldDef& def) {
    switch (def.type) {
        case FieldType::SmallInt:
            return "i2";
        case FieldType::Integer:
        // Word goes up to 65535, which a signed 16-bit i2 cannot hold, so it shares i4 with
        // Integer.
        case FieldType::Word:
            return "i4";
        case FieldType::AutoInc:
            return "i4\" SUBTYPE=\"Autoinc\" readonly=\"true";
        case FieldType::LargeInt:
            return "i8";
        case FieldType::Boolean:
            return "boolean";
        case FieldType::Float:
        case FieldType::Currency:
        case FieldType::BCD:
            return "r8";
        case FieldType::Date:
        case FieldType::DateTime:
            return "dateTime";
        case FieldType::Time:
            return "time";
        case FieldType::Blob:
        case FieldType::Graphic:
            return "bin.hex\" SUBTYPE=\"Binary";
        case FieldType::Memo:
        case FieldType::FmtMemo:
            return "bin.hex\" SUBTYPE=\"Text";
        case FieldType::FixedChar:
            return "string\" SUBTYPE=\"FixedChar\" WIDTH=\"" + std::to_string(def.size);
        default:
            // A String or WideString marked as fixed length is described like a FixedChar. Bytes
            // and VarBytes have no case of their own and reach the plain string form below.
            if (def.fixedLength && IsTextType(def.type))
                return "string\" SUBTYPE=\"FixedChar\" WIDTH=\"" + std::to_string(def.size);
            return "string\" WIDTH=\"" + std::to_string(def.size);
    }
}

}  // namespace internal
}  // namespace korvane::dataset
