/*
 * Checks how filter expressions choose the visible rows of a dataset, how bad expressions are
 * reported, and how a filter behaves while the data changes. The fixture fills a five-row table
 * before each test, and visibility is judged by joining the bm codes of the rows still reachable
 * into one string. Reading those codes moves the cursor, so a test that edits a certain row
 * positions itself first. A filter hides rows only when it is both set and switched on, and the
 * two steps may come in either order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dataset/dataset.h"

using namespace korvane::dataset;
using ::testing::HasSubstr;

namespace {

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bm codes are digits with leading zeros so that cases can tell number comparison from
        // text comparison: as a number 010201 is above 200, but as text it sorts below "200".
        ds.CreateDataSet({{"bm", FieldType::String, 20},
                          {"Parentid", FieldType::String, 20},
                          {"tybz", FieldType::Integer},
                          {"BillType", FieldType::Integer},
                          {"typename", FieldType::String, 40},
                          {"amount", FieldType::BCD, 0, false, 10, 2},
                          {"hide", FieldType::Boolean},
                          {"stamp", FieldType::DateTime}});
        // bm, Parentid, tybz, BillType, typename, amount, hide, stamp ("" is null)
        const char* rows[][8] = {
            {"01", "", "0", "1", "xa", "1.50", "false", "2004-03-05T14:07:09"},
            {"0102", "01", "1", "1", "abc", "", "true", ""},
            {"010201", "0102", "0", "2", "x'y", "-2", "false", "2010-01-01"},
            {"0103", "01", "", "1", "汉字x", "10", "", ""},
            {"02", "", "0", "", "", "", "", ""},
        };
        for (auto& r : rows) {
            ds.Append();
            for (int f = 0; f < 8; ++f) ds.Fields(f).SetAsString(r[f]);
            ds.Post();
        }
        ds.MergeChangeLog();
    }

    // Walks the visible rows in their current order, so one string shows filtering and sorting
    // together. No visible row gives an empty string, and the cursor is left at the end.
    std::string Codes() {
        std::string out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out += (out.empty() ? "" : ",") + ds.FieldByName("bm").AsString();
        return out;
    }

    // Only a DatasetError becomes text; another exception would escape and fail the test. An
    // accepted filter gives "no error", which matches none of the expected messages.
    std::string ErrorOf(std::string_view filter) {
        try {
            ds.SetFilter(filter);
        } catch (const DatasetError& e) {
            return e.what();
        }
        return "no error";
    }

    Dataset ds;
};

}  // namespace

TEST_F(FilterTest, Matches) {
    struct Case {
        const char* filter;
        const char* codes;
    };
    // A comparison with null is plainly true or false: row 0103 has no tybz, so tybz = 0 is false
    // for it, while tybz <> 0 and not (tybz = 0) both pick it. Ordering against null is false, so
    // tybz > -1 leaves it out.
    const Case cases[] = {
        {"tybz=0", "01,010201,02"},
        {"Parentid = '0102'", "010201"},
        {"BillType = 1 and typename like '%x%'", "01,0103"},
        {"1=1", "01,0102,010201,0103,02"},
        {"Parentid = ''", "01,02"},  // null equals the empty text
        {"parentid <> ''", "0102,010201,0103"},
        {"PARENTID is null", "01,02"},
        {"parentid IS NOT NULL", "0102,010201,0103"},
        {"not (tybz = 0)", "0102,0103"},
        {"tybz <> 0", "0102,0103"},  // null differs from 0
        {"tybz > -1", "01,0102,010201,02"},
        {"amount < 0", "010201"},  // null is neither less nor greater
        {"amount >= 1.5", "01,0103"},
        {"bm = 1", "01"},  // a numeric text compares as a number
        {"bm > 200", "010201"},
        {"typename > 1", "01,0102,010201,0103"},  // not numeric: compared as texts
        {"tybz = '1'", "0102"},
        {"typename = 'x''y'", "010201"},
        {"typename like 'x_y'", "010201"},
        {"typename like '__x'", "0103"},  // _ is one character, not one byte
        {"typename like 'X%'", ""},       // case-sensitive
        {"typename not like '%x%'", "0102,02"},
        {"hide = true", "0102"},
        {"hide = 1", "0102"},
        {"stamp >= '2005-01-01'", "010201"},
        {"stamp = '2004-03-05 14:07:09'", "01"},
        {"bm in ('01', '02')", "01,02"},
        {"tybz not in (0)", "0102,0103"},
        {"(tybz = 0 or BillType = 2) and not bm = '02'", "01,010201"},
        {"TYBZ=0 AnD BillType=1", "01"},
        {"[bm] = '02'", "02"},
        {"bm like '01%' or bm like '02'", "01,0102,010201,0103,02"},
        {"  ", "01,0102,010201,0103,02"},
    };
    // Switched on before the loop, so each SetFilter takes effect at once and replaces the filter
    // of the case before.
    ds.SetFiltered(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ds.SetFilter(c.filter);
        EXPECT_EQ(Codes(), c.codes);
        EXPECT_EQ(ds.Filter(), c.filter);
    }
}

TEST_F(FilterTest, ErrorsGiveThePositionAndChangeNothing) {
    struct Case {
        const char* filter;
        const char* error;
    };
    // Positions count from 1, and input that stops too early is reported one past its last
    // character: "tybz = " has 7 characters and gives 8.
    const Case cases[] = {
        {"tybz = ", "a value or field name was expected at the end at position 8"},
        {"tybz 0", "a comparison was expected, not '0' at position 6"},
        {"Parentid = '0102", "unterminated text at position 12"},
        {"(tybz = 0", "')' expected to close '(' at position 1 at position 10"},
        {"nope = 1", "unknown field 'nope' at position 1"},
        {"tybz = 0 and", "a value or field name was expected at the end at position 13"},
        {"tybz == 0", "unexpected '==' at position 6"},
        {"tybz = 0)", "unexpected ')' at position 9"},
        {"tybz # 1", "unexpected character '#' at position 6"},
        {"tybz is 1", "NULL expected after IS at position 9"},
        {"tybz not = 1", "LIKE or IN expected after NOT at position 6"},
        {"12abc = 1", "unexpected character 'a' after a number at position 3"},
        {"bm in ('01' '02')", "',' or ')' expected in the IN list at position 13"},
        {"tybz = and", "a value or field name was expected, not 'and' at position 8"},
    };
    ds.SetFilter("tybz = 1");
    ds.SetFiltered(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_THAT(ErrorOf(c.filter), HasSubstr(c.error));
        EXPECT_EQ(ds.Filter(), "tybz = 1");
        EXPECT_EQ(Codes(), "0102");
    }
    // The brackets balance and 1=1 is valid, so depth alone causes the refusal.
    EXPECT_THAT(ErrorOf(std::string(300, '(') + "1=1" + std::string(300, ')')),
                HasSubstr("nested too deeply"));
}

TEST_F(FilterTest, FieldNamesAreCheckedWhenTheFilterApplies) {
    ds.SetFilter("nope = 1");  // not filtered yet: only the syntax is checked
    // Switching on looks up the field names, and a failure must leave the dataset unfiltered with
    // its five rows.
    EXPECT_THROW(ds.SetFiltered(true), DatasetError);
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_THAT(ErrorOf("nope = "), HasSubstr("position 8"));
}

TEST_F(FilterTest, FollowsPostsAndSurvivesNewData) {
    ds.SetFilter("tybz = 0");
    ds.SetFiltered(true);
    ds.SetIndexFieldNames("bm");
    ds.First();
    ds.Edit();
    ds.FieldByName("tybz").SetAsInteger(1);  // leaves the filter on post
    ds.Post();
    EXPECT_EQ(Codes(), "010201,02");
    ds.Append();
    ds.FieldByName("bm").SetAsString("0000");
    ds.FieldByName("tybz").SetAsInteger(0);
    ds.Post();
    EXPECT_EQ(ds.CurrentRow(), 0);  // its sorted place
    EXPECT_EQ(Codes(), "0000,010201,02");
    ds.SetFiltered(false);
    EXPECT_EQ(Codes(), "0000,01,0102,010201,0103,02");

    // Filter and index are set while this dataset has no fields, so their names can be matched
    // only when SetData brings the columns. Of the six rows, 0000 and 01 fail the filter;
    // RecordCount counts the other four.
    Dataset other;
    other.SetFilter("bm > '01'");
    other.SetFiltered(true);
    other.SetIndexFieldNames("bm");
    other.SetData(ds.Data());
    EXPECT_EQ(other.RecordCount(), 4);
    EXPECT_EQ(other.FieldByName("bm").AsString(), "0102");
}
