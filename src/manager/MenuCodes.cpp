/*
 * Computes the codes that place menu entries in their hierarchy: parents, successors and the next
 * free child. Codes travel as text because leading zeros and length carry the level, and become
 * integers just for comparing and adding one. The functions build on each other: a new child code
 * takes the greatest sibling, increments it and then checks that the result still has the same
 * parent. Refusals are thrown before a code is returned, so a caller never receives one that is
 * out of range.
 */
#include "manager/MenuCodes.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/dataset/dataset.h"
#include "server/ServerPackage.h"

namespace korvane {
namespace {

// Held in 64 bits so that values just past the 32-bit limit can be compared with it without
// overflowing.
constexpr std::int64_t kMaxCode = std::numeric_limits<std::int32_t>::max();

// Value of a decimal text, or -1 when it is not one (or does not fit 64 bits).
std::int64_t DecimalValue(std::string_view text) {
    // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so from_chars below
    // cannot overflow.
    if (text.empty() || text.size() > 18) return -1;
    for (char c : text)
        if (c < '0' || c > '9') return -1;
    std::int64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

[[noreturn]] void RefuseTooLarge(std::string_view code, const std::string& routine) {
    throw TARVOCheckException(routine, "菜单编码【" + std::string(code) +
                                           "】超出范围：编码的数值不能大于2147483647，菜单最多五级！");
}

}  // namespace

std::string ParentCode(std::string_view code) {
    return code.size() <= 2 ? std::string() : std::string(code.substr(0, code.size() - 2));
}

std::int32_t CodeValue(std::string_view code, const std::string& routine) {
    const std::int64_t v = DecimalValue(code);
    if (v < 0) {
        // Digits beyond 18 are still a number, only too large for a code.
        bool digits = !code.empty();
        for (char c : code) digits = digits && c >= '0' && c <= '9';
        if (digits) RefuseTooLarge(code, routine);
        throw TARVOCheckException(routine, "菜单编码【" + std::string(code) + "】不是有效的数字编码！");
    }
    if (v > kMaxCode) RefuseTooLarge(code, routine);
    return static_cast<std::int32_t>(v);
}

std::string CodeText(std::int64_t value) {
    std::string s = std::to_string(value);
    if (s.size() % 2 != 0) s.insert(s.begin(), '0');
    return s;
}

std::string IncrementCode(std::string_view code, const std::string& routine) {
    // The sum is made in 64 bits: 2147483647 plus 1 becomes 2147483648 and is refused below
    // instead of overflowing.
    const std::int64_t next = static_cast<std::int64_t>(CodeValue(code, routine)) + 1;
    std::string text = CodeText(next);
    if (next > kMaxCode) RefuseTooLarge(text, routine);
    return text;
}

std::string NextCode(std::string_view code, const std::string& routine) {
    std::string text = IncrementCode(code, routine);
    // Only the parent code decides: after a one-character top-level code ("5") comes "06".
    if (ParentCode(text) != ParentCode(code)) {
        const std::string parent = ParentCode(code);
        throw TARVOCheckException(
            routine, parent.empty() ? "菜单【" + std::string(code) +
                                          "】之后已没有可用的一级菜单编码（每级最多99个菜单），不能再增加！"
                                    : "菜单【" + parent + "】下的编码已用到【" + std::string(code) +
                                          "】（每级最多99个菜单），不能再增加下级菜单！");
    }
    return text;
}

std::string NextChildCode(std::string_view parent, const std::vector<std::string>& childCodes,
                          const std::string& routine) {
    // Starting from 0 means that a child coded "00" does not count; with no greater code the
    // result is the parent followed by "01".
    std::int32_t greatest = 0;
    std::string greatestCode;
    for (const std::string& c : childCodes) {
        const std::int32_t v = CodeValue(c, routine);
        if (v > greatest) {
            greatest = v;
            greatestCode = c;
        }
    }
    if (greatest == 0) {
        std::string code = std::string(parent) + "01";
        // Under the ten-digit parent "0101010101" the first child would be 10101010101, above the
        // limit, so it is refused. The test for a negative value catches a parent that is not
        // numeric or is too long.
        if (DecimalValue(code) < 0 || DecimalValue(code) > kMaxCode) RefuseTooLarge(code, routine);
        return code;
    }
    // The text of the greatest code is passed on, not its value, because NextCode compares parents
    // by the text with its leading zeros.
    return NextCode(greatestCode, routine);
}

std::string NewChildCode(const dataset::Dataset& menuTree, dataset::Dataset& scratch, std::string_view parent,
                         const std::string& routine) {
    if (!menuTree.Active()) return NextChildCode(parent, {}, routine);
    // The filter goes on a copy, so the caller's tree keeps its rows and its current record.
    setCDSData(scratch, getCDSData(menuTree));
    std::string quoted;
    for (char c : parent) {
        quoted += c;
        // A quote is doubled so that it stays inside the filter's text literal.
        if (c == '\'') quoted += '\'';
    }
    scratch.SetFilter("Parentid = '" + quoted + "'");
    scratch.SetFiltered(true);
    std::vector<std::string> children;
    const int bm = scratch.FieldIndex("bm");
    const auto type = scratch.FieldDefs()[static_cast<std::size_t>(bm)].type;
    for (int r = 0; r < scratch.RecordCount(); ++r)
        children.push_back(dataset::ValueToText(scratch.ValueAt(r, bm), type));
    return NextChildCode(parent, children, routine);
}

}  // namespace korvane
