// The SQL building and number rules of the helpers; no server needed.

#include <gtest/gtest.h>

#include "server/CommFunc.h"
#include "server/ServerPackage.h"

using namespace korvane;

// The value -999 is refused as a number and not as a text, since "-0999" is refused as well. A
// single sign is accepted, blanks are not, and 2147483648 is one past the 32-bit limit.
TEST(CommFuncTest, IsIntegerAcceptsWhole32BitNumbersButMinus999) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"12", true},    {"-5", true},   {"012", true},  {"2147483647", true}, {"-2147483648", true},
        {"-999", false}, {"1.5", false}, {"12a", false}, {"", false},          {"2147483648", false},
        {"-", false},    {" 12", false}, {"12 ", false}, {"0x10", false},      {"-0999", false},
        {"+7", true},    {"+-5", false}, {"++5", false}, {"+", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsInteger(c.text), c.expected) << '"' << c.text << '"';
}

// Blanks around a number are allowed but not in place of a comma, and each part must fit 32 bits.
// Unlike IsInteger, a list takes no plus sign.
TEST(CommFuncTest, IntegerListsAreStrict) {
    for (const char* ok : {"1", "1,2,3", "10, -2 ,3", "2147483647"}) EXPECT_TRUE(IsIntegerList(ok)) << ok;
    for (const char* bad : {"", "1,", ",1", "1,,2", "1;2", "1) or (1=1", "1 2", "a", "+1", "99999999999"})
        EXPECT_FALSE(IsIntegerList(bad)) << bad;
}

TEST(CommFuncTest, QuotesAreDoubledAndPlaceholdersFilled) {
    // Quotes that are already doubled get doubled again, two becoming four, so a value must pass
    // through here exactly once.
    EXPECT_EQ(QuoteSqlValue("O'Brien''s"), "O''Brien''''s");
    EXPECT_EQ(QuoteSqlValue("菜单"), "菜单");
    // Arguments go by their number and not by their position in the text: %1 stands before %0 here
    // and is used twice, the second time inside quotes.
    EXPECT_EQ(
        FormatSql("select nvl(max(func),%1:d) from %0:s where func<=%2:d and x='%1:d'", {"T", "100", "199"}),
        "select nvl(max(func),100) from T where func<=199 and x='100'");
    // Text put into a template is never re-scanned for placeholders.
    EXPECT_EQ(FormatSql("%0:s|%1:s", {"%1:s", "b"}), "%1:s|b");
}

// No server is set up here, so a refusal that came only after a query would surface as another
// error.
TEST(CommFuncTest, RefusalsComeBeforeAnyQuery) {
    dataset::Dataset ds;
    try {
        QueryModuleMenus(ds, "  ", "ZJ");
        ADD_FAILURE();
    } catch (const TARVOCheckException& e) {
        // The routine reported for a blank table name differs from the function called; callers
        // see this text, so it is fixed here as it is.
        EXPECT_EQ(e.Routine(), "GetDxlxByGldxFLBH");
        EXPECT_EQ(e.Message(), "调用者没有选择子系统");
    }
    try {
        QueryObjectTypes(ds, "1) union select 1--");
        ADD_FAILURE();
    } catch (const TARVOCheckException& e) {
        EXPECT_EQ(e.Routine(), "QueryObjectTypes");
    }
    // A table name goes into the SQL unquoted: only a plain identifier passes.
    for (const char* table :
         {"XTMENU where 1=1 --", "T;delete from XTMK", "main.XTMENU", "1T", "T'", "[T]", "菜单"}) {
        SCOPED_TRACE(table);
        for (const char* routine : {"QueryModuleMenus", "GetNextFuncInRange"}) {
            try {
                // The first letter picks the function to call, and the name then serves as the
                // routine expected in the exception.
                if (routine[0] == 'Q')
                    QueryModuleMenus(ds, table, "ZJ");
                else
                    GetNextFuncInRange(100, 199, table);
                ADD_FAILURE() << routine << " let it through";
            } catch (const TARVOCheckException& e) {
                EXPECT_EQ(e.Routine(), routine);
                EXPECT_EQ(e.Message(), std::string("表名不是合法的标识符：") + table);
            }
        }
    }
}

// A letter or underscore comes first, then letters, digits or underscores, all ASCII: "é" is
// refused.
TEST(CommFuncTest, SqlIdentifiersArePlain) {
    for (const char* ok : {"XTMENU", "ZJMAINMENU", "xtmenu", "_T1", "T_2"})
        EXPECT_TRUE(IsSqlIdentifier(ok)) << ok;
    for (const char* bad : {"", " ", "1T", "a.b", "a b", "T-1", "T'", "é"})
        EXPECT_FALSE(IsSqlIdentifier(bad)) << bad;
}
