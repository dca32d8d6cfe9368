#pragma once
// The arithmetic of menu codes: a code is decimal text of two-digit levels ("01", "0101",
// "010203"); a child's code is its parent's code plus two digits; siblings are ordered by code.
// Codes are compared and incremented as 32-bit signed integers.
//
// Refusals throw TARVOCheckException with the routine name the caller passes (the handler
// that asked), so the user sees which command was refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

namespace dataset {
class Dataset;
}

// The code without its last two characters; empty for a code of one or two characters
// (a top-level entry).
std::string ParentCode(std::string_view code);

// A code read as a 32-bit signed integer. Refuses a text that is not a decimal number or whose
// value exceeds 2147483647.
std::int32_t CodeValue(std::string_view code, const std::string& routine);

// A value written as a code: decimal, with one "0" in front when it has an odd number of
// digits (106 gives "0106", 10 gives "10").
std::string CodeText(std::int64_t value);

// The code's value plus one, kept at even length ("0199" gives "0200"), whether or not that is
// still a sibling. Refuses a value past 2147483647.
std::string IncrementCode(std::string_view code, const std::string& routine);

// The code after `code` among its siblings: its value plus one, kept at even length ("0109"
// gives "0110", "09" gives "10"). Refuses when that code is no longer a sibling of `code`
// (after "0199" would come "0200", after "99" "0100": a level holds at most 99 codes) or when
// its value would exceed 2147483647.
std::string NextCode(std::string_view code, const std::string& routine);

// The next free code under `parent` ("" for the top level), given the codes of its children:
// the greatest child code plus one (NextCode), or `parent` followed by "01" when there is no
// child. Refuses as NextCode does, and when `parent` followed by "01" would exceed 2147483647
// (the parent is at the deepest level).
std::string NextChildCode(std::string_view parent, const std::vector<std::string>& childCodes,
                          const std::string& routine);

// The next free code under `parent` in the menu tree: copies all rows of `menuTree` (fields bm
// and parentid) into `scratch`, filters it to "Parentid = '<parent>'" (for "" the top-level
// rows) and gives NextChildCode of their bm values. `scratch` is left filtered on those rows.
// Refuses as NextChildCode does: a parent whose 99th code is used gives a message naming it.
std::string NewChildCode(const dataset::Dataset& menuTree, dataset::Dataset& scratch, std::string_view parent,
                         const std::string& routine);

}  // namespace korvane
