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
        {"01", {"0105", "0101"}, "0106"},   // greatest, not last
        {"01", {}, "0101"},
        {"", {}, "01"},
        {"", {"01", "02"}, "03"},
        {"", {"09"}, "10"},
        {"01", {"0109"}, "0110"},
        {"0102", {"010203"}, "010204"},
        {"", {"01", "0301"}, "0302"},       // a top-level orphan counts among the top level
        {"", {"01", "5"}, "06"},            // a one-character code is a top-level code too
        {"01020304", {"0102030498"}, "0102030499"},
    };
    for (const Case& c : cases) EXPECT_EQ(NextChildCode(c.parent, c.children, "PMNewSubMenuClick"), c.next) << c.parent;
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
        {"", {"99"}, "99"},                        // top level full
        {"01", {"0199"}, "0199"},                  // a parent with its 99th code used
        {"0101010101", {}, "2147483647"},          // no sixth level
        {"", {"2147483647"}, "2147483647"},        // increment overflows
        {"01", {"0101", "99999999999"}, "2147483647"},
        {"01", {"01x1"}, "01x1"},                  // not a code at all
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
