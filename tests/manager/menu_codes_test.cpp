// Menu code arithmetic: parent codes, next child codes and the refusals at the limits.
#include <gtest/gtest.h>

#include "manager/MenuCodes.h"
#include "server/ServerPackage.h"

using namespace korvane;

TEST(MenuCodesTest, ParentCode) {
    const std::pair<const char*, const char*> cases[] = {
        {"010203", "0102"}, {"0102", "01"}, {"01", ""}, {"1", ""}, {"", ""}};
    for (const auto& [code, parent] : cases) EXPECT_EQ(ParentCode(code), parent) << code;
}

TEST(MenuCodesTest, NextChildCode) {
    struct Case {
        const char* parent;
        std::vector<std::string> children;
        const char* next;
    };
    const Case cases[] = {
        {"01", {"0101", "0105"}, "0106"},
        {"01", {"0105", "0101"}, "0106"},  // greatest, not last
        {"01", {}, "0101"},
        {"", {}, "01"},
        {"", {"01", "02"}, "03"},
        {"", {"09"}, "10"},
        {"01", {"0109"}, "0110"},
        {"0102", {"010203"}, "010204"},
        {"", {"01", "0301"}, "0302"},  // a top-level orphan counts among the top level
        {"", {"01", "5"}, "06"},       // a one-character code is a top-level code too
        {"01020304", {"0102030498"}, "0102030499"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextChildCode(c.parent, c.children, "PMNewSubMenuClick"), c.next) << c.parent;
}

TEST(MenuCodesTest, NextCodeAndIncrement) {
    EXPECT_EQ(NextCode("0109", "r"), "0110");
    EXPECT_EQ(NextCode("09", "r"), "10");
    EXPECT_EQ(IncrementCode("0199", "r"), "0200");  // leaves the parent: only NextCode refuses
    EXPECT_THROW(NextCode("0199", "r"), TARVOCheckException);
    EXPECT_EQ(CodeText(106), "0106");
    EXPECT_EQ(CodeText(10), "10");
}

TEST(MenuCodesTest, RefusalsNameTheRoutineAndTheLimit) {
    struct Case {
        const char* parent;
        std::vector<std::string> children;
        const char* messagePart;
    };
    const Case cases[] = {
        {"", {"99"}, "99"},                  // top level full
        {"01", {"0199"}, "0199"},            // a parent with its 99th code used
        {"0101010101", {}, "2147483647"},    // no sixth level
        {"", {"2147483647"}, "2147483647"},  // increment overflows
        {"01", {"0101", "99999999999"}, "2147483647"},
        {"01", {"01x1"}, "01x1"},  // not a code at all
    };
    for (const Case& c : cases) {
        try {
            NextChildCode(c.parent, c.children, "PMNewMenuClick");
            ADD_FAILURE() << "accepted " << c.parent;
        } catch (const TARVOCheckException& e) {
            EXPECT_EQ(e.Routine(), "PMNewMenuClick");
            EXPECT_NE(e.Message().find(c.messagePart), std::string::npos) << e.Message();
        }
    }
}

namespace {

// A tree dataset as the menu manager builds it: bm and parentid, the parent left empty for a
// top-level row and for an orphan whose parent code is not in the tree.
void FillTree(dataset::Dataset& tree, const std::vector<std::pair<std::string, std::string>>& rows) {
    tree.CreateDataSet(
        {{"bm", dataset::FieldType::String, 20}, {"parentId", dataset::FieldType::String, 20}});
    for (const auto& [bm, parent] : rows) {
        tree.Append();
        tree.FieldByName("bm").SetAsString(bm);
        tree.FieldByName("parentid").SetAsString(parent);
        tree.Post();
    }
    tree.SetIndexFieldNames("bm");
}

}  // namespace

TEST(MenuCodesTest, NewChildCodeReadsTheTree) {
    dataset::Dataset tree;
    FillTree(tree, {{"01", ""},
                    {"0101", "01"},
                    {"0102", "01"},
                    {"0103", "01"},
                    {"0104", "01"},
                    {"02", ""},
                    {"0301", ""},
                    {"0401", "04x"}});
    const std::pair<const char*, const char*> cases[] = {
        {"01", "0105"},  // beside 0102: the greatest sibling plus one
        {"0102", "010201"},
        {"02", "0201"},
        {"", "0302"},  // the orphan 0301 counts among the top-level rows
    };
    dataset::Dataset scratch;
    for (const auto& [parent, next] : cases)
        EXPECT_EQ(NewChildCode(tree, scratch, parent, "PMNewMenuClick"), next) << parent;
    EXPECT_EQ(tree.RecordCount(), 8);  // the tree itself is not filtered
    // A quote in the parent stays inside the filter's literal: the refusal is the code's.
    EXPECT_THROW(NewChildCode(tree, scratch, "0'1", "PMNewMenuClick"), TARVOCheckException);

    dataset::Dataset closed;
    EXPECT_EQ(NewChildCode(closed, scratch, "", "PMNewMenuClick"), "01");
}

TEST(MenuCodesTest, NewChildCodeRefusesAFullParent) {
    std::vector<std::pair<std::string, std::string>> rows{{"07", ""}};
    for (int i = 1; i <= 99; ++i) rows.emplace_back(CodeText(700 + i), "07");
    dataset::Dataset tree, scratch;
    FillTree(tree, rows);
    try {
        NewChildCode(tree, scratch, "07", "PMNewSubMenuClick");
        ADD_FAILURE() << "a 100th child was accepted";
    } catch (const TARVOCheckException& e) {
        EXPECT_EQ(e.Routine(), "PMNewSubMenuClick");
        EXPECT_EQ(e.Message(), "菜单【07】下的编码已用到【0799】（每级最多99个菜单），不能再增加下级菜单！");
    }
}
