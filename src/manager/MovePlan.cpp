/*
 * Works out which menu codes change when an entry is dropped behind another, without touching a
 * dataset. PlanMove refuses impossible targets, gives the dragged entry its code, lets Renumber
 * carry its subtree along and lets Shift push the later siblings on. All of them write into one
 * plan keyed by old code, and entries already in it steer Renumber. The finished plan is then
 * checked for duplicate codes and for size. Refusals are thrown as exceptions, so a caller gets
 * either a complete plan or none.
 */
#include "manager/MovePlan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "manager/MenuCodes.h"
#include "server/ServerPackage.h"

namespace korvane {
namespace {

// The rows in code order (the tree dataset's index on bm compares the texts).
std::vector<const MoveTreeRow*> Sorted(const std::vector<MoveTreeRow>& rows) {
    // Holds pointers into rows, so that vector must outlive the result and stay unchanged. Text
    // order puts a parent before its children and these before the next sibling: 10, 1001, 11.
    std::vector<const MoveTreeRow*> out;
    out.reserve(rows.size());
    for (const MoveTreeRow& r : rows) out.push_back(&r);
    std::stable_sort(out.begin(), out.end(),
                     [](const MoveTreeRow* a, const MoveTreeRow* b) { return a->bm < b->bm; });
    return out;
}

const MoveTreeRow* Find(const std::vector<MoveTreeRow>& rows, const std::string& code) {
    for (const MoveTreeRow& r : rows)
        if (r.bm == code) return &r;
    return nullptr;
}

std::string NameOf(const std::vector<MoveTreeRow>& rows, const std::string& code) {
    const MoveTreeRow* r = Find(rows, code);
    return r && !r->name.empty() ? r->name : code;
}

// The code after `row` among its siblings; a refusal naming the row when its level is full.
std::string NextSiblingCode(const MoveTreeRow& row, bool isTarget, const std::string& routine) {
    std::string next = IncrementCode(row.bm, routine);
    // A code ending in 99 carries into the parent's digits, as 1099 goes to 1100, and the changed
    // parent shows that the level is full.
    if (ParentCode(next) != ParentCode(row.bm)) {
        const std::string name = row.name.empty() ? row.bm : row.name;
        throw TARVOCheckException(
            routine,
            isTarget ? "菜单【" + name + "】之后已没有可用的编码（每级最多99个菜单），不能把菜单移到它后面！"
                     : "移动时菜单【" + name +
                           "】要往后顺延，但它之后已没有可用的编码（每级最多99个菜单），不能移动！");
    }
    return next;
}

}  // namespace

namespace {

// The rows in code order with each parent's children, built once per plan.
struct TreeIndex {
    // The children lists are filled from the sorted rows and so are in code order themselves.
    // Top-level rows are found under the empty key.
    explicit TreeIndex(const std::vector<MoveTreeRow>& rows) : sorted(Sorted(rows)) {
        for (const MoveTreeRow* r : sorted) children[r->parentId].push_back(r);
    }
    std::vector<const MoveTreeRow*> sorted;
    std::unordered_map<std::string, std::vector<const MoveTreeRow*>> children;
};

// Gives the children of oldCode new codes under newCode, depth first. With newCode 11 and children
// 1001, 1002 and 1003, of which 1002 is being dragged, 1001 becomes 1101 and 1003 becomes 1102:
// skipped rows use up no number.
void Renumber(const TreeIndex& index, const std::vector<MoveTreeRow>& rows, const std::string& oldCode,
              const std::string& newCode, const std::string& dragCode, MovePlanCodes& plan,
              const std::string& routine) {
    auto kids = index.children.find(oldCode);
    if (kids == index.children.end()) return;
    int k = 1;
    for (const MoveTreeRow* r : kids->second) {
        // The dragged row gets its code from PlanMove. A row that is its own parent, or one
        // already planned, is passed over, which also keeps a parent cycle from recursing without
        // end.
        if (r->bm == dragCode || r->bm == oldCode || plan.count(r->bm)) continue;
        if (k > 99)
            throw TARVOCheckException(routine,
                                      "菜单【" + NameOf(rows, oldCode) + "】的下级菜单超过99个，不能移动！");
        // Each level takes exactly two digits, so 3 is written as 03, and a hundredth child would
        // not fit.
        const std::string code = newCode + (k < 10 ? "0" : "") + std::to_string(k);
        ++k;
        CodeValue(code, routine);  // refuses a subtree moved deeper than a code can go
        // Must be entered before the recursion, since the plan.count test above relies on it.
        plan[r->bm] = code;
        Renumber(index, rows, r->bm, code, dragCode, plan, routine);
    }
}

void Shift(const TreeIndex& index, const std::vector<MoveTreeRow>& rows, const std::string& dragCode,
           const std::string& targetCode, const std::string& targetParent, MovePlanCodes& plan,
           const std::string& routine) {
    auto it = std::find_if(index.sorted.begin(), index.sorted.end(),
                           [&](const MoveTreeRow* r) { return r->bm == targetCode; });
    if (it == index.sorted.end()) return;
    // The lowest code that has to make room. The target's own code lies below it, so the loop can
    // start at the target and still leave it alone.
    const std::int32_t first = CodeValue(NextSiblingCode(**it, true, routine), routine);
    for (; it != index.sorted.end(); ++it) {
        const MoveTreeRow& r = **it;
        // Deeper rows lie between the siblings in code order; they fail the parent test and are
        // reached through Renumber instead. Later siblings move even across a gap: behind target
        // 1001, 1002 becomes 1003 and 1005 becomes 1006.
        if (r.parentId != targetParent || r.bm == dragCode || CodeValue(r.bm, routine) < first) continue;
        const std::string code = NextSiblingCode(r, false, routine);
        plan[r.bm] = code;
        Renumber(index, rows, r.bm, code, dragCode, plan, routine);
    }
}

}  // namespace

void RenumberChildren(const std::vector<MoveTreeRow>& rows, const std::string& oldCode,
                      const std::string& newCode, const std::string& dragCode, MovePlanCodes& plan,
                      const std::string& routine) {
    // Builds an index for this one call, whereas PlanMove shares one between both steps. Rows the
    // caller has already put in the plan keep their codes.
    Renumber(TreeIndex(rows), rows, oldCode, newCode, dragCode, plan, routine);
}

void ShiftFollowingSiblings(const std::vector<MoveTreeRow>& rows, const std::string& dragCode,
                            const std::string& targetCode, const std::string& targetParent,
                            MovePlanCodes& plan, const std::string& routine) {
    Shift(TreeIndex(rows), rows, dragCode, targetCode, targetParent, plan, routine);
}

// With siblings 1001 to 1004 and 1003 dropped on 1001, the plan is 1003 to 1002, 1002 to 1003 and
// 1004 to 1005; 1001 stays and 1004 ends up unused.
MovePlanCodes PlanMove(const std::vector<MoveTreeRow>& rows, const std::string& dragCode,
                       const std::string& /*dragParent*/, const std::string& targetCode,
                       const std::string& targetParent, const std::string& routine) {
    MovePlanCodes plan;
    const MoveTreeRow* dragged = Find(rows, dragCode);
    if (!dragged) return plan;

    // A drop on the entry itself or below it would make the entry its own ancestor.
    std::unordered_map<std::string, std::string> parentOf;
    for (const MoveTreeRow& r : rows) parentOf.emplace(r.bm, r.parentId);
    std::string up = targetCode;
    // Climbs from the target itself, so a drop on the dragged entry is caught in the first round.
    // A code without a row ends the climb, and the guard ends it when the parent links form a
    // cycle.
    for (std::size_t guard = 0; !up.empty() && guard <= rows.size(); ++guard) {
        if (up == dragCode)
            throw TARVOCheckException(routine, "不能将菜单【" + NameOf(rows, dragCode) +
                                                   "】移到它自己的下级菜单【" + NameOf(rows, targetCode) +
                                                   "】后面！");
        auto p = parentOf.find(up);
        up = p == parentOf.end() ? std::string() : p->second;
    }

    const MoveTreeRow* target = Find(rows, targetCode);
    if (!target) return plan;
    const std::string code = NextSiblingCode(*target, true, routine);
    // A drop behind the sibling that already precedes the entry plans its present code again, so
    // old and new code can be equal in the plan.
    plan[dragCode] = code;
    const TreeIndex index(rows);
    Renumber(index, rows, dragCode, code, dragCode, plan, routine);
    Shift(index, rows, dragCode, targetCode, targetParent, plan, routine);

    // Every row's code after the move must still be its own: the second save would fail on
    // the duplicate and leave the temporary codes behind.
    std::unordered_map<std::string, const MoveTreeRow*> finalCodes;
    // Unmoved rows take part with their present code, so a planned code that hits one is found as
    // well. Two rows that share a code from the start are also refused, wherever they stand in the
    // tree.
    for (const MoveTreeRow& r : rows) {
        auto p = plan.find(r.bm);
        const std::string& final = p == plan.end() ? r.bm : p->second;
        // emplace keeps the first holder of a code, which lets the message name both rows.
        auto [at, fresh] = finalCodes.emplace(final, &r);
        if (!fresh)
            throw TARVOCheckException(
                routine, "移动后菜单【" + (at->second->name.empty() ? at->second->bm : at->second->name) +
                             "】和菜单【" + (r.name.empty() ? r.bm : r.name) + "】的编码都将是" + final +
                             "，不能移动！请先整理这一级菜单的编码。");
    }
    // The count includes the dragged entry and all renumbered descendants, not just the siblings;
    // exactly 999 still passes.
    if (plan.size() > kMaxMovedRows)
        throw TARVOCheckException(routine, "这次移动要调整" + std::to_string(plan.size()) +
                                               "个菜单的编码，一次最多只能调整999个，不能移动！");
    return plan;
}

}  // namespace korvane
