#pragma once
// The plan of a drag-and-drop move in the menu tree, as plain functions over the tree rows.
// A drop of entry D on entry T puts D directly after T as T's sibling: D takes the code after
// T, D's subtree is renumbered under it (01, 02, ... at every depth, in old code order), and
// every later sibling of T moves up by one with its subtree renumbered the same way, D left
// out wherever it stood. D's old place is left as a gap.
//
// The form walks its tree dataset in code order; these functions see the same rows as a
// vector (in any order: they sort by code text as the dataset's index does).

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace korvane {

struct MoveTreeRow {
    std::string bm;        // the code
    std::string parentId;  // the parent code, empty at the top level (also for an orphan)
    std::string name;      // the caption, for the refusal messages
};

// Old code -> planned code (the tree's changebm) of every row that gets a new code.
using MovePlanCodes = std::map<std::string, std::string>;

// The move holds the moved rows under temporary codes -999, -998, ... between its two saves,
// so it may renumber at most this many rows.
inline constexpr std::size_t kMaxMovedRows = 999;

// RenumberChildren(O, N): the children of O (rows whose parentId is O), in code order, except
// `dragCode`, get N followed by 01, 02, ...; each one's children are renumbered under its new
// code, recursively.
void RenumberChildren(const std::vector<MoveTreeRow>& rows, const std::string& oldCode,
                      const std::string& newCode, const std::string& dragCode, MovePlanCodes& plan,
                      const std::string& routine);

// ShiftFollowingSiblings(D, T, TP): from T onwards in code order, every row under TP other
// than D whose code is at least T's next code gets its own next code, and its children are
// renumbered under it. Refuses (as NextCode) when one of them would leave its level.
void ShiftFollowingSiblings(const std::vector<MoveTreeRow>& rows, const std::string& dragCode,
                            const std::string& targetCode, const std::string& targetParent,
                            MovePlanCodes& plan, const std::string& routine);

// The whole plan of dropping D (parent DP) on T (parent TP). Nothing when no row has code D.
// Refuses with TARVOCheckException(routine, ...) before anything changes when:
// - T is D itself or one of D's descendants;
// - T's next code, or that of one of T's following siblings, leaves its level (a code ending
//   in 99);
// - a planned code would exceed 2147483647 (a subtree moved too deep);
// - two rows would end with the same code (malformed codes among the siblings);
// - more than kMaxMovedRows rows would get new codes.
// DP takes no part in the plan.
MovePlanCodes PlanMove(const std::vector<MoveTreeRow>& rows, const std::string& dragCode,
                       const std::string& dragParent, const std::string& targetCode,
                       const std::string& targetParent, const std::string& routine);

}  // namespace korvane
