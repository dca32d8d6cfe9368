// The move plan of a drag and drop: which rows get which new codes, and which drops are
// refused before anything changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "manager/MovePlan.h"
#include "server/ServerPackage.h"

using namespace korvane;

namespace {

// Tree rows as the window builds them: the parent is the code without its last two digits
// when that row exists, else the row stands at the top level. Each row is named "n" + code.
std::vector<MoveTreeRow> Rows(const std::vector<std::string>& codes) {
    std::vector<MoveTreeRow> rows;
    for (const std::string& c : codes) {
        // The length check matters for one-character codes such as 5, which some cases use on
        // purpose: size() - 2 is unsigned and would wrap around, substr would return the whole
        // code, and the row would become its own parent. With the check the parent is empty,
        // matches none of the listed codes, and the row stands at the top level.
        std::string parent = c.size() <= 2 ? std::string() : c.substr(0, c.size() - 2);
        bool exists = false;
        for (const std::string& o : codes) exists = exists || o == parent;
        rows.push_back({c, exists ? parent : std::string(), "n" + c});
    }
    return rows;
}

// "old>new" pairs in old-code order.
std::string Render(const MovePlanCodes& plan) {
    // An empty plan renders as an empty string. Each pair contributes exactly one '>', which the
    // 999-row check relies on when it counts.
    std::string out;
    for (const auto& [from, to] : plan) out += (out.empty() ? "" : " ") + from + ">" + to;
    return out;
}

// The plan, or "refused: " and the message.
std::string Plan(const std::vector<MoveTreeRow>& rows, const std::string& drag, const std::string& target) {
    // A code that is not among the rows keeps an empty parent and is still handed to PlanMove, so
    // the answer for an unknown code comes from the plan itself.
    std::string dragParent, targetParent;
    for (const MoveTreeRow& r : rows) {
        if (r.bm == drag) dragParent = r.parentId;
        if (r.bm == target) targetParent = r.parentId;
    }
    try {
        return Render(PlanMove(rows, drag, dragParent, target, targetParent, "DbtMenuEndDrag"));
    } catch (const TARVOCheckException& e) {
        // The routine name passed in has to come back in the exception. The check is non-fatal, so
        // the message is still returned and compared by the caller.
        EXPECT_EQ(e.Routine(), "DbtMenuEndDrag");
        return "refused: " + e.Message();
    }
}

}  // namespace

// The dragged row takes the target's code plus one, and the target's later siblings move up by
// one. In the second case 0301 dropped on 01 becomes 02, so 02 and 03 become 03 and 04. Children
// follow their parent and are numbered afresh: 030105 becomes 0202, and 0302 becomes 0401 because
// 0301 has left that level.
TEST(MovePlanTest, WorkedExamplesAndOrdinaryMoves) {
    struct Case {
        const char* what;
        std::vector<std::string> codes;
        std::string drag, target, expected;
    } cases[] = {
        {"last sibling after the first",
         {"01", "0101", "0102", "0103", "0104"},
         "0104",
         "0101",
         "0102>0103 0103>0104 0104>0102"},
        {"a subtree to the top level: the moved entry no longer counts among its old parent's children",
         {"01", "02", "0201", "03", "0301", "030101", "030105", "0302"},
         "0301",
         "01",
         "02>03 0201>0301 03>04 0301>02 030101>0201 030105>0202 0302>0401"},
        {"under another parent, after its last child: the old place stays a gap",
         {"01", "0101", "0102", "03", "0301"},
         "0102",
         "0301",
         "0102>0302"},
        {"a later sibling after a gap moves up by one, its children numbered 01, 02 under it",
         {"01", "0102", "0104", "010401", "010405", "02"},
         "02",
         "0102",
         "0104>0105 010401>010501 010405>010502 02>0103"},
        {"onto the entry's own parent", {"01", "0101", "0102", "02"}, "0102", "01", "0102>02 02>03"},
        {"a code nobody has", {"01", "02"}, "07", "01", ""},
    };
    // A gap does not stop the shift: with 02 dropped on 0102, the code 0103 is free, yet 0104
    // still moves to 0105. Rows that keep their code do not appear in the plan, and an unknown
    // dragged code gives an empty one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Plan(Rows(c.codes), c.drag, c.target), c.expected);
    }
}

TEST(MovePlanTest, RefusesDropsThatWouldNotLeaveATree) {
    // 01 with 99 children of 10 children each: 1 + 99 + 990 rows to renumber.
    std::vector<std::string> wide = {"01", "02"};
    for (int i = 1; i <= 99; ++i) {
        const std::string child = std::string("01") + (i < 10 ? "0" : "") + std::to_string(i);
        wide.push_back(child);
        for (int j = 1; j <= 10; ++j) wide.push_back(child + (j < 10 ? "0" : "") + std::to_string(j));
    }
    // 999 rows in all are still allowed: 01 and 998 descendants.
    std::vector<std::string> limit = {"01", "02"};
    // Each full child uses up 11 rows, itself and ten below it. After 90 children 8 rows are left,
    // which the 91st child and seven rows under it fill, so the count ends at exactly 998.
    int left = 998;
    for (int i = 1; i <= 99 && left > 0; ++i) {
        const std::string child = std::string("01") + (i < 10 ? "0" : "") + std::to_string(i);
        limit.push_back(child);
        --left;
        for (int j = 1; j <= 10 && left > 0; ++j, --left)
            limit.push_back(child + (j < 10 ? "0" : "") + std::to_string(j));
    }
    struct Case {
        const char* what;
        std::vector<std::string> codes;
        std::string drag, target, expected;
    } cases[] = {
        {"on a child",
         {"03", "0301", "030101"},
         "03",
         "0301",
         "refused: 不能将菜单【n03】移到它自己的下级菜单【n0301】后面！"},
        {"on a grandchild",
         {"03", "0301", "030101"},
         "03",
         "030101",
         "refused: 不能将菜单【n03】移到它自己的下级菜单【n030101】后面！"},
        {"on itself",
         {"03", "0301"},
         "0301",
         "0301",
         "refused: 不能将菜单【n0301】移到它自己的下级菜单【n0301】后面！"},
        {"after the last code of a level",
         {"01", "0199", "02"},
         "02",
         "0199",
         "refused: 菜单【n0199】之后已没有可用的编码（每级最多99个菜单），不能把菜单移到它后面！"},
        {"after the last top-level code",
         {"01", "99"},
         "01",
         "99",
         "refused: 菜单【n99】之后已没有可用的编码（每级最多99个菜单），不能把菜单移到它后面！"},
        {"a following sibling that cannot move up",
         {"01", "0101", "0199", "02"},
         "02",
         "0101",
         "refused: 移动时菜单【n0199】要往后顺延，但它之后已没有可用的编码（每级最多99个菜单），不能移动！"},
        {"a subtree moved deeper than five levels",
         {"01", "0101", "02", "0201", "020101", "02010101", "0201010101"},
         "01",
         "0201010101",
         "refused: 菜单编码【020101010201】超出范围：编码的数值不能大于2147483647，菜单最多五级！"},
        {"two rows ending with one code",
         {"01", "04", "05", "5"},
         "01",
         "04",
         "refused: 移动后菜单【n05】和菜单【n5】的编码都将是06，不能移动！请先整理这一级菜单的编码。"},
        {"a one-character target: the walk from it in code order misses 02",
         {"1", "02", "03"},
         "03",
         "1",
         "refused: 移动后菜单【n02】和菜单【n03】的编码都将是02，不能移动！请先整理这一级菜单的编码。"},
        {"more than 999 rows", wide, "01", "02",
         "refused: 这次移动要调整1090个菜单的编码，一次最多只能调整999个，不能移动！"},
    };
    // The less obvious refusals, by number: 01 dropped on 0201010101 would become 0201010102, and
    // its child 0101 would need the twelve-digit 020101010201, a sixth level. 05 and 5 have the
    // same numeric value, so both would shift to 06. As text "02" sorts before "1", so 02 is not
    // shifted out of the way when 03 takes the code after 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Plan(Rows(c.codes), c.drag, c.target), c.expected);
    }
    SCOPED_TRACE("exactly 999 rows");
    const std::string plan = Plan(Rows(limit), "01", "02");
    // rfind with position 0 can match only at the start, so this is a prefix test: 01 dropped on
    // 02 becomes 03. Only the first 200 characters are printed on failure, because the plan has
    // 999 pairs.
    EXPECT_EQ(plan.rfind("01>03 ", 0), 0u) << plan.substr(0, 200);
    EXPECT_EQ(std::count(plan.begin(), plan.end(), '>'), 999);
}
