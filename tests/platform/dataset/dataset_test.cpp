/*
 * Drives the in-memory dataset through its public calls and compares the outcome with short texts,
 * so that one string shows row order, values and change marks together. In the texts from Render
 * and RenderDelta, "+" marks an inserted row, "*" a modified one, "-" a deleted one, "=" the base
 * image before a modified one, and "~" a null. Many tests start from MakeMenu, whose rows are
 * already merged and so count as unchanged. From there they edit, move, copy, index or filter, and
 * check the rows and often the change log. The last tests go below the dataset, to the cells that
 * store single values.
 */
#include "platform/dataset/dataset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dataset/dataset_internal.h"
#include "test_util.h"

using namespace korvane::dataset;
using korvane::dataset::testing::ErrorOf;
using korvane::dataset::testing::Render;
using korvane::dataset::testing::RenderDelta;
using ::testing::HasSubstr;

namespace {

// A small menu table: code, name, function number.
void MakeMenu(Dataset& ds, std::initializer_list<std::tuple<const char*, const char*, int>> rows) {
    ds.CreateDataSet(
        {{"BM", FieldType::String, 20}, {"MENUNAME", FieldType::String, 40}, {"FUNC", FieldType::Integer}});
    for (auto& [bm, name, func] : rows) {
        ds.Append();
        ds.FieldByName("BM").SetAsString(bm);
        ds.FieldByName("MENUNAME").SetAsString(name);
        ds.FieldByName("FUNC").SetAsInteger(func);
        ds.Post();
    }
    // Without the merge the rows would still be logged as inserts, and each test's change log
    // would start with them.
    ds.MergeChangeLog();
}

}  // namespace

// An empty text is stored as null, and a null reads back as "" or 0 according to the reader. Only
// IsNull tells an integer field that was never set from one that holds 0.
TEST(DatasetFieldTest, EmptyTextIsNullAndReadsBackEmpty) {
    Dataset ds;
    ds.CreateDataSet(
        {{"NAME", FieldType::String, 10}, {"N", FieldType::Integer}, {"D", FieldType::BCD, 0, false, 8, 2}});
    ds.Append();
    ds.FieldByName("NAME").SetAsString("");
    ds.Post();
    EXPECT_TRUE(ds.FieldByName("NAME").IsNull());
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "");
    EXPECT_EQ(ds.FieldByName("N").AsInteger(), 0);
    EXPECT_TRUE(ds.FieldByName("N").IsNull());
    EXPECT_EQ(ds.FieldByName("D").AsString(), "");
    // The value model itself keeps null and zero apart.
    EXPECT_TRUE(Value::Text("").IsNull());
    EXPECT_FALSE(Value::Int(0).IsNull());
    EXPECT_NE(Value::Int(0), Value::Null());
}

TEST(DatasetFieldTest, FieldsAreFoundWithoutRegardToCase) {
    Dataset ds;
    ds.CreateDataSet({{"ParentId", FieldType::String, 20}});
    // Both spellings give the same Field object, not two equal ones.
    EXPECT_EQ(&ds.FieldByName("PARENTID"), &ds.FieldByName("parentid"));
    EXPECT_EQ(ds.FieldIndex("parentID"), 0);
    // The three lookups differ in how they report an unknown name: FindField gives a null pointer,
    // FieldIndex gives -1 and FieldByName throws with the name in its message.
    EXPECT_EQ(ds.FindField("pageurl"), nullptr);
    EXPECT_EQ(ds.FieldIndex("pageurl"), -1);
    EXPECT_THAT(ErrorOf([&] { ds.FieldByName("pageurl"); }), HasSubstr("'pageurl'"));
    // Since lookup ignores case, "A" and "a" could not be told apart later, so creation refuses
    // the pair and names the second.
    EXPECT_THAT(ErrorOf([&] {
                    Dataset d2;
                    d2.CreateDataSet({{"A"}, {"a"}});
                }),
                HasSubstr("duplicate field 'a'"));
}

TEST(DatasetFieldTest, AssignmentsConvertToTheFieldType) {
    struct Case {
        FieldDef def;
        Value in;
        std::string shown;  // AsString afterwards, or the error fragment
        bool fails = false;
    };
    // Integer turns 2.5 into 3, so a half is neither cut off nor rounded to the even 2.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the text must not pass through
    // one. A BCD of 6 digits with 2 after the point leaves 4 before it, which makes 12345 too
    // long, and -0.004 rounds to a plain "0" without a sign. String sizes count GBK bytes,
    // WideString sizes count characters, and a memo is not cut at its size.
    const Case cases[] = {
        {{"I", FieldType::Integer}, Value::Text(" 42 "), "42"},
        {{"I", FieldType::Integer}, Value::Text("4x"), "is not an integer", true},
        {{"I", FieldType::Integer}, Value::Float(2.5), "3"},
        {{"S", FieldType::SmallInt}, Value::Int(40000), "out of range", true},
        {{"W", FieldType::Word}, Value::Int(-1), "out of range", true},
        {{"L", FieldType::LargeInt}, Value::Text("9007199254740993"), "9007199254740993"},
        {{"B", FieldType::Boolean}, Value::Text("TRUE"), "True"},
        {{"B", FieldType::Boolean}, Value::Text("yes"), "not a boolean", true},
        {{"F", FieldType::Float}, Value::Text("1.25"), "1.25"},
        {{"C", FieldType::Currency}, Value::Float(1.23456), "1.2346"},
        {{"D", FieldType::BCD, 0, false, 6, 2}, Value::Text("12.345"), "12.35"},
        {{"D", FieldType::BCD, 0, false, 6, 2}, Value::Text("-0.004"), "0"},
        {{"D", FieldType::BCD, 0, false, 6, 2}, Value::Text("12345"), "too many digits", true},
        {{"D", FieldType::BCD, 0, false, 6, 2}, Value::Int(7), "7"},
        {{"T", FieldType::DateTime}, Value::Text("2004-03-05T14:07:09"), "2004-03-05 14:07:09"},
        {{"T", FieldType::DateTime}, Value::Text("2004-02-30"), "not a date-time", true},
        {{"T", FieldType::Date}, Value::Text("20040305T14:07:09000"), "2004-03-05"},
        {{"T", FieldType::Time}, Value::Text("14:07:09"), "14:07:09"},
        {{"N", FieldType::String, 6}, Value::Text("汉字abcd"), "汉字ab"},  // six GBK bytes
        {{"N", FieldType::String, 3}, Value::Text("汉字"), "汉"},          // never half a character
        {{"N", FieldType::WideString, 3}, Value::Text("汉字abc"), "汉字a"},
        {{"N", FieldType::String, 4}, Value::Int(123456), "1234"},
        {{"M", FieldType::Memo, 4}, Value::Text("longer than four"), "longer than four"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def.name + " <- " + ValueToText(c.in, FieldType::String));
        Dataset ds;
        ds.CreateDataSet({c.def});
        ds.Append();
        // The conversion happens at the assignment, so a bad value fails here and not at the later
        // Post.
        std::string err = ErrorOf([&] { ds.Fields(0).SetValue(c.in); });
        if (c.fails) {
            EXPECT_THAT(err, HasSubstr(c.shown));
            EXPECT_THAT(err, HasSubstr("'" + c.def.name + "'"));
            // The row is still in insert state here, but the dataset ends with this round, so
            // nothing has to be cancelled.
            continue;
        }
        EXPECT_EQ(err, "no error");
        ds.Post();
        // Reading after Post checks the stored value and not just the edit buffer.
        EXPECT_EQ(ds.Fields(0).AsString(), c.shown);
    }
}

TEST(DatasetFieldTest, ReadersConvertAndRefuseClearly) {
    Dataset ds;
    ds.CreateDataSet({{"T", FieldType::String, 20}, {"B", FieldType::BCD, 0, false, 10, 2}});
    ds.Append();
    ds.Fields(0).SetAsString("12");
    ds.Fields(1).SetAsString("-7.25");
    ds.Post();
    EXPECT_EQ(ds.Fields(0).AsInteger(), 12);
    EXPECT_DOUBLE_EQ(ds.Fields(1).AsFloat(), -7.25);
    // Reading a decimal as an integer gives -7 for -7.25 and raises no error over the lost
    // fraction.
    EXPECT_EQ(ds.Fields(1).AsInteger(), -7);
    ds.Edit();
    ds.Fields(0).SetAsString("0102x");
    EXPECT_THAT(ErrorOf([&] { ds.Fields(0).AsInteger(); }), HasSubstr("'0102x' is not an integer"));
    ds.Fields(0).SetAsString("99999999999");
    // 99999999999 is a well-formed integer but lies above 2147483647, so the narrow reader refuses
    // it rather than wrapping, while AsLargeInt returns it whole.
    EXPECT_THAT(ErrorOf([&] { ds.Fields(0).AsInteger(); }), HasSubstr("32-bit"));
    EXPECT_EQ(ds.Fields(0).AsLargeInt(), 99999999999);
}

TEST(DatasetFieldTest, PacketAndDisplayTextForms) {
    const DateTime stamp{2004, 3, 5, 14, 7, 9, 0};
    struct Case {
        Value v;
        FieldType type;
        const char *packet, *display;
    };
    // The packet form keeps a float exact: 0.1 + 0.2 needs 17 digits to read back as the same
    // double, while the display form shortens it to 0.3. The field type, not the value, decides
    // which part of a stamp is written. A blob becomes base64 in the packet and stays raw for
    // display, and null is an empty text in both.
    const Case cases[] = {
        {Value::Stamp(stamp), FieldType::DateTime, "2004-03-05T14:07:09", "2004-03-05 14:07:09"},
        {Value::Stamp(stamp), FieldType::Date, "2004-03-05", "2004-03-05"},
        {Value::Stamp(stamp), FieldType::Time, "14:07:09", "14:07:09"},
        {Value::Bool(true), FieldType::Boolean, "TRUE", "True"},
        {Value::Float(0.1 + 0.2), FieldType::Float, "0.30000000000000004", "0.3"},
        {Value::Decimal(Bcd::FromText("-7.250")), FieldType::BCD, "-7.25", "-7.25"},
        {Value::Bytes("abc"), FieldType::Blob, "YWJj", "abc"},
        {Value::Int(-12), FieldType::Integer, "-12", "-12"},
        {Value::Null(), FieldType::Integer, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(ValueToText(c.v, c.type), c.packet);
        EXPECT_EQ(ValueToDisplayText(c.v, c.type), c.display);
    }
}

TEST(DatasetCursorTest, StatesAndImplicitPosts) {
    Dataset ds;
    EXPECT_EQ(ds.State(), DatasetState::Inactive);
    EXPECT_THAT(ErrorOf([&] { ds.Append(); }), HasSubstr("not open"));
    MakeMenu(ds, {{"01", "a", 1}, {"02", "b", 2}, {"03", "c", 3}});
    EXPECT_EQ(ds.State(), DatasetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_THAT(ErrorOf([&] { ds.FieldByName("BM").SetAsString("x"); }),
                HasSubstr("not in edit or insert state"));

    ds.MoveTo(1);
    ds.Edit();
    EXPECT_EQ(ds.State(), DatasetState::Edit);
    ds.FieldByName("MENUNAME").SetAsString("B");
    ds.Next();  // posts
    EXPECT_EQ(ds.State(), DatasetState::Browse);
    // The cursor stood on row 1, so the implicit post must not swallow the move to row 2.
    EXPECT_EQ(ds.CurrentRow(), 2);

    ds.Edit();
    ds.FieldByName("MENUNAME").SetAsString("never");
    // Row 2 keeps its "c" and gets no "*" in the text rendered below, so a cancelled edit leaves
    // neither a value nor a log entry.
    ds.Cancel();

    ds.Append();
    EXPECT_EQ(ds.State(), DatasetState::Insert);
    EXPECT_EQ(ds.RecordCount(), 3);  // not counted before it is posted
    ds.FieldByName("BM").SetAsString("04");
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 3);

    ds.MoveTo(1);
    ds.Insert();  // before the current row without an index
    ds.FieldByName("BM").SetAsString("015");
    ds.Post();
    // The new row takes position 1, and the row that was there, "02", moves down to position 2.
    EXPECT_EQ(ds.CurrentRow(), 1);
    EXPECT_EQ(Render(ds), "01,a,1;+015,~,~;*02,B,2;03,c,3;");

    ds.MoveTo(99);
    // A position past the end is limited to the last row, 3 of 0 to 3, and sets Eof as well.
    EXPECT_EQ(ds.CurrentRow(), 3);
    EXPECT_TRUE(ds.Eof());
    ds.First();
    EXPECT_TRUE(ds.Bof());
    // Moving back from the first row is no error: the cursor stays at 0 with Bof still set.
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.CurrentRow(), 0);

    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    // Without rows the position is -1, and Bof and Eof are both true, so loops in either direction
    // end at once.
    EXPECT_EQ(ds.CurrentRow(), -1);
    EXPECT_TRUE(ds.Bof() && ds.Eof());
    EXPECT_THAT(ErrorOf([&] { ds.Delete(); }), HasSubstr("empty"));
    EXPECT_THAT(ErrorOf([&] { ds.Edit(); }), HasSubstr("empty"));
    // Reading a field without a current row gives null, whereas Delete and Edit throw.
    EXPECT_TRUE(ds.FieldByName("BM").IsNull());
}

TEST(DatasetChangeLogTest, OldValuesAreBaseValues) {
    using Script = std::function<void(Dataset&)>;
    // The row is a position at the time the step runs, so earlier inserts and deletes in a script
    // shift it. The inner lambda must capture by value, because it runs after this call has
    // returned.
    auto edit = [](int row, const char* name) {
        return [=](Dataset& ds) {
            ds.MoveTo(row);
            ds.Edit();
            ds.FieldByName("MENUNAME").SetAsString(name);
            ds.Post();
        };
    };
    auto del = [](int row) {
        return [=](Dataset& ds) {
            ds.MoveTo(row);
            ds.Delete();
        };
    };
    // FUNC is left unset, which is why inserted rows end in "~" in the expected texts.
    auto append = [](const char* bm) {
        return [=](Dataset& ds) {
            ds.Append();
            ds.FieldByName("BM").SetAsString(bm);
            ds.FieldByName("MENUNAME").SetAsString("new");
            ds.Post();
        };
    };
    struct Case {
        const char* name;
        std::vector<Script> steps;
        std::string rows, delta;
        // Counts changed rows, not delta images: a modified row shows as a "=" and "*" pair but
        // counts once.
        int changes;
    };
    // In the ordering case, del(2) removes 03, 05 is then appended at position 2, and edit(0)
    // changes 01. After 06 is appended, del(1) removes 02. The delta lists them in that sequence,
    // not in row order, and the five changed rows give six images because 01 has a pair.
    const Case cases[] = {
        {"modified twice: one pair against the base",
         {edit(0, "x"), edit(0, "y")},
         "*01,y,1;02,b,2;03,c,3;",
         "=01,a,1;*01,y,1;",
         1},
        {"modified then deleted: deleted with base values",
         {edit(1, "x"), del(1)},
         "01,a,1;03,c,3;",
         "-02,b,2;",
         1},
        {"inserted then modified: one insert with current values",
         {append("04"), edit(3, "z")},
         "01,a,1;02,b,2;03,c,3;+04,z,~;",
         "+04,z,~;",
         1},
        {"inserted then deleted: no trace", {append("04"), del(3)}, "01,a,1;02,b,2;03,c,3;", "", 0},
        {"delta in the order rows entered the log",
         {del(2), append("05"), edit(0, "x"), append("06"), del(1)},
         "*01,x,1;+05,new,~;+06,new,~;",
         "-03,c,3;+05,new,~;=01,a,1;*01,x,1;+06,new,~;-02,b,2;",
         5},
        {"a post without a change logs nothing", {edit(0, "a")}, "01,a,1;02,b,2;03,c,3;", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dataset ds;
        MakeMenu(ds, {{"01", "a", 1}, {"02", "b", 2}, {"03", "c", 3}});
        for (auto& s : c.steps) s(ds);
        EXPECT_EQ(Render(ds), c.rows);
        EXPECT_EQ(RenderDelta(ds), c.delta);
        EXPECT_EQ(ds.ChangeCount(), c.changes);

        Dataset copy;  // the whole data travels with its change log
        copy.SetData(ds.Data());
        EXPECT_EQ(Render(copy), c.rows);
        EXPECT_EQ(RenderDelta(copy), c.delta);

        // Cancelling on the copy proves that the base values and deleted rows travelled with the
        // data, and leaves ds with its log for the merge below.
        copy.CancelUpdates();
        EXPECT_EQ(Render(copy), "01,a,1;02,b,2;03,c,3;");
        EXPECT_EQ(copy.ChangeCount(), 0);

        std::string merged = c.rows;
        // Merging keeps the current values and drops only the marks, so the expected text is the
        // same rows without them. This works because the sample values contain neither character.
        for (char m : {'*', '+'}) std::erase(merged, m);
        ds.MergeChangeLog();
        EXPECT_EQ(Render(ds), merged);
        EXPECT_EQ(ds.ChangeCount(), 0);
        EXPECT_EQ(RenderDelta(ds), "");
    }
}

TEST(DatasetChangeLogTest, OldValueAndStatusOfTheCurrentRow) {
    Dataset ds;
    MakeMenu(ds, {{"01", "a", 1}, {"02", "b", 2}});
    ds.First();
    ds.Edit();
    ds.FieldByName("MENUNAME").SetAsString("x");
    // The base value can already be read while the edit is open, and posting does not change it.
    EXPECT_EQ(ds.FieldByName("MENUNAME").OldValue(), Value::Text("a"));
    ds.Post();
    EXPECT_EQ(ds.GetUpdateStatus(), UpdateStatus::Modified);
    EXPECT_EQ(ds.FieldByName("MENUNAME").OldValue(), Value::Text("a"));
    EXPECT_EQ(ds.FieldByName("MENUNAME").GetValue(), Value::Text("x"));
    ds.Next();
    // An unmodified row has no separate base image, so its old value is its current one.
    EXPECT_EQ(ds.FieldByName("MENUNAME").OldValue(), Value::Text("b"));
    ds.Append();
    // The status is Inserted before the row is posted.
    EXPECT_EQ(ds.GetUpdateStatus(), UpdateStatus::Inserted);
    ds.FieldByName("BM").SetAsString("03");
    ds.Post();
    // An inserted row has no base values, so its old value is null and not "03".
    EXPECT_TRUE(ds.FieldByName("BM").OldValue().IsNull());
    // The delta is a read-only dataset that shows its deleted rows.
    ds.First();
    ds.Delete();
    auto delta = ds.Delta();
    // The first row was modified and then deleted, which leaves a single deleted record, and the
    // inserted row is the other one.
    EXPECT_EQ(delta->RecordCount(), 2);
    EXPECT_THAT(ErrorOf([&] { delta->Edit(); }), HasSubstr("delta"));
}

// The copy-free views read what GetValue and OldValue give, and decline while a row is being
// edited (its buffer is not a stored cell) and for an inserted row's old value.
TEST(DatasetChangeLogTest, ViewsReadTheStoredValues) {
    Dataset ds;
    MakeMenu(ds, {{"01", "a long enough caption", 7}, {"02", "b", 2}});
    Field& name = ds.FieldByName("MENUNAME");
    Field& func = ds.FieldByName("FUNC");
    // A view returns false when it declines, shown here as "-", so a refusal cannot pass for an
    // empty text.
    auto text = [&](bool old) {
        std::string_view v;
        return name.TextView(v, old) ? std::string(v) : std::string("-");
    };
    auto number = [&](bool old) {
        std::int64_t v = 0;
        return func.IntegerView(v, old) ? std::to_string(v) : std::string("-");
    };
    ds.First();
    ds.Edit();
    name.SetAsString("x");
    func.SetAsInteger(70);
    // While the row is being edited the old values are declined too, although OldValue would give
    // them.
    EXPECT_EQ(text(false) + text(true) + number(false) + number(true), "----");
    ds.Post();
    EXPECT_EQ(text(false) + "|" + text(true) + "|" + number(false) + "|" + number(true),
              "x|a long enough caption|70|7");
    std::string_view v;
    std::int64_t n = 0;
    // Asking for the wrong type returns false and does not convert, unlike AsInteger and AsString.
    EXPECT_FALSE(name.IntegerView(n));  // not an integer
    EXPECT_FALSE(func.TextView(v));     // not a text
    ds.Append();
    ds.FieldByName("BM").SetAsString("03");
    name.SetAsString("new");
    ds.Post();
    // The posted insert has a current text, "new", but both old views decline, which gives the two
    // dashes.
    EXPECT_EQ(text(false) + text(true) + number(true), "new--");
}

// A row view reads each image's stored cells as the field views do: texts and integers only
// (not a boolean, a float or a null), the base values for old, and nothing while a row is
// being edited or inserted, for an inserted row's old values, or without a current row.
TEST(DatasetChangeLogTest, RowViewReadsEachImagesStoredValues) {
    Dataset ds;
    ds.CreateDataSet({{"T", FieldType::String, 40},
                      {"I", FieldType::LargeInt},
                      {"B", FieldType::Boolean},
                      {"F", FieldType::Float},
                      {"N", FieldType::String, 10}});
    // N is never set, so it supplies the null that a row view must decline.
    auto add = [&](const char* t, std::int64_t i) {
        ds.Append();
        ds.FieldByName("T").SetAsString(t);
        ds.FieldByName("I").SetAsInteger(i);
        ds.FieldByName("B").SetAsBoolean(true);
        ds.FieldByName("F").SetAsFloat(1.5);
        ds.Post();
    };
    auto render = [](const Dataset& d, bool old) {
        const RowView row = d.ViewCurrentRow(old);
        if (!row) return std::string("none");
        std::string out;
        std::string_view text;
        std::int64_t number = 0;
        // Five fields and one index beyond each end make seven entries, so "-|kept|1|-|-|-|-"
        // starts and ends with an index out of range.
        for (int f = -1; f <= d.FieldCount(); ++f) {  // one out of range on each side
            // Both readers are called for each cell, so one that answered as text and as integer
            // would show up as "both".
            const bool isText = row.Text(f, text), isInteger = row.Integer(f, number);
            out += isText && isInteger ? "both"
                   : isText            ? std::string(text)
                   : isInteger         ? std::to_string(number)
                                       : "-";
            out += f < d.FieldCount() ? "|" : "";
        }
        return out;
    };
    add("kept", 1);
    add("seven77", -(std::int64_t{1} << 60));  // an inline text; a boxed integer
    add("deleted row", 3);
    ds.MergeChangeLog();
    ds.MoveTo(1);
    ds.Edit();
    ds.FieldByName("T").SetAsString("a text longer than seven");
    ds.FieldByName("I").SetAsInteger(20);
    ds.Post();
    ds.MoveTo(2);
    ds.Delete();
    add("ins", 4);
    // The delta is taken before the cases run. It must not depend on the rows of ds, because a
    // case empties ds before the delta is read.
    std::unique_ptr<Dataset> delta = ds.Delta();

    struct Case {
        const char* name;
        std::function<void()> go;
        const Dataset* on;
        std::string current, old;
    };
    // The cases run in order and build on each other: "inserting" first cancels the edit that
    // "editing" left open, and "no current row" cancels that insert before it empties the dataset.
    const Case cases[] = {
        {"unmodified", [&] { ds.MoveTo(0); }, &ds, "-|kept|1|-|-|-|-", "-|kept|1|-|-|-|-"},
        {"modified", [&] { ds.MoveTo(1); }, &ds, "-|a text longer than seven|20|-|-|-|-",
         "-|seven77|-1152921504606846976|-|-|-|-"},
        {"inserted", [&] { ds.MoveTo(2); }, &ds, "-|ins|4|-|-|-|-", "none"},
        {"editing", [&] { ds.MoveTo(0), ds.Edit(); }, &ds, "none", "none"},
        {"inserting", [&] { ds.Cancel(), ds.Append(); }, &ds, "none", "none"},
        {"no current row", [&] { ds.Cancel(), ds.EmptyDataSet(); }, &ds, "none", "none"},
        {"delta: deleted",
         [&] {
             // The modified row fills records 0 and 1 with its base and current images, so the
             // deleted row is record 2.
             delta->MoveTo(2);  // after the modified pair
             EXPECT_EQ(delta->GetUpdateStatus(), UpdateStatus::Deleted);
         },
         delta.get(), "-|deleted row|3|-|-|-|-", "-|deleted row|3|-|-|-|-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.go();
        EXPECT_EQ(render(*c.on, false), c.current);
        EXPECT_EQ(render(*c.on, true), c.old);
    }
}

TEST(DatasetDataTest, CopyKeepsTheTargetsFilterAndIndexAndSurvivesTheSource) {
    Dataset src;
    MakeMenu(src, {{"02", "b", 2}, {"01", "a", 1}, {"0101", "c", 3}});
    src.MoveTo(1);
    src.Edit();
    src.FieldByName("FUNC").SetAsInteger(10);  // pending edit: Data posts it

    Dataset dst;
    // The filter and the index are set while dst is still closed and has no fields, so they must
    // be kept and applied once data arrives.
    dst.SetFilter("bm like '01%'");
    dst.SetFiltered(true);
    dst.SetIndexFieldNames("BM");
    DatasetData data = src.Data();
    EXPECT_EQ(src.State(), DatasetState::Browse);
    dst.SetData(data);
    // The source order is 02, 01, 0101. The target's filter drops 02 and its index puts 01 before
    // 0101, while the "*" shows that the change came along.
    EXPECT_EQ(Render(dst), "*01,a,10;0101,c,3;");

    src.Close();  // the data value is independent of its dataset
    Dataset again;
    again.SetData(data);
    EXPECT_EQ(again.ChangeCount(), 1);
    // Without a filter or an index of its own, this copy shows that the data value holds the whole
    // change log even after its source was closed.
    EXPECT_EQ(RenderDelta(again), "=01,a,1;*01,a,10;");

    dst.SetData(DatasetData());  // empty data closes
    EXPECT_FALSE(dst.Active());
}

// Copies share their rows until one side changes them; each side then sees only its own
// changes, and so does a data value taken before.
TEST(DatasetDataTest, ACopyAndItsSourceStayIndependent) {
    auto edit = [](int row, const char* name) {
        return [=](Dataset& ds) {
            ds.MoveTo(row);
            ds.Edit();
            ds.FieldByName("MENUNAME").SetAsString(name);
            ds.Post();
        };
    };
    struct Case {
        const char* name;
        std::function<void(Dataset&)> step;
        std::string after;
    };
    const Case cases[] = {
        {"edit", edit(0, "y"), "*01,y,1;*02,x,2;"},
        {"insert",
         [](Dataset& ds) {
             ds.Append();
             ds.FieldByName("BM").SetAsString("03");
             ds.Post();
         },
         "01,a,1;*02,x,2;+03,~,~;"},
        {"delete", [](Dataset& ds) { ds.Delete(); }, "*02,x,2;"},
        {"merge", [](Dataset& ds) { ds.MergeChangeLog(); }, "01,a,1;02,x,2;"},
        {"cancel", [](Dataset& ds) { ds.CancelUpdates(); }, "01,a,1;02,b,2;"},
        {"empty", [](Dataset& ds) { ds.EmptyDataSet(); }, ""},
    };
    const std::string before = "01,a,1;*02,x,2;", beforeDelta = "=02,b,2;*02,x,2;";
    for (const Case& c : cases) {
        // Each step runs once on the source and once on the copy, since either side may be the one
        // that has to separate from the shared rows.
        for (bool changeCopy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (changeCopy ? " on the copy" : " on the source"));
            Dataset src, copy;
            MakeMenu(src, {{"01", "a", 1}, {"02", "b", 2}});
            edit(1, "x")(src);
            // This value is held to the end of the round, so the rows stay shared with a third
            // party that must not change either.
            const DatasetData taken = src.Data();
            copy.SetData(taken);
            Dataset& changed = changeCopy ? copy : src;
            Dataset& other = changeCopy ? src : copy;
            // Places each step on row 0, which is why the delete case removes 01 and keeps the
            // modified 02.
            changed.First();
            c.step(changed);
            EXPECT_EQ(Render(changed), c.after);
            EXPECT_EQ(Render(other), before);
            EXPECT_EQ(RenderDelta(other), beforeDelta);
            // By now both sides may own separate rows, so this edit checks that the second change
            // does not leak back into the first.
            edit(1, "z")(other);  // and the other way round, once both have changed
            EXPECT_EQ(Render(changed), c.after);
            Dataset fromTaken;
            fromTaken.SetData(taken);
            EXPECT_EQ(Render(fromTaken), before);
            EXPECT_EQ(RenderDelta(fromTaken), beforeDelta);
        }
    }

    // What does not change the rows keeps them shared: no copy of rows for a read-only copy.
    Dataset src, copy;
    MakeMenu(src, {{"01", "a", 1}});
    const DatasetData taken = src.Data();
    copy.SetData(taken);
    edit(0, "a")(copy);  // a post without a change
    copy.MergeChangeLog();
    copy.CancelUpdates();
    // Equal contents would not prove sharing, so the test looks into the implementation to see
    // whether both still use the same row storage. Merging or cancelling with an empty log must
    // not separate them.
    EXPECT_TRUE(copy.Data().impl()->rows.SharedWith(taken.impl()->rows));
    edit(0, "b")(copy);
    EXPECT_FALSE(copy.Data().impl()->rows.SharedWith(taken.impl()->rows));
}

TEST(DatasetIndexTest, StableTypedAndKeptOnPost) {
    Dataset ds;
    ds.CreateDataSet(
        {{"code", FieldType::String, 10}, {"n", FieldType::Integer}, {"d", FieldType::BCD, 0, false, 8, 2}});
    const std::tuple<const char*, int, const char*> rows[] = {
        {"b", 10, "2.5"}, {"a", 9, "10"}, {"b", 2, "-1"}, {"a", 10, "2.50"}, {"", 1, ""}};
    for (auto& [c, n, d] : rows) {
        ds.Append();
        ds.Fields(0).SetAsString(c);
        ds.Fields(1).SetAsInteger(n);
        ds.Fields(2).SetAsString(d);
        ds.Post();
    }
    ds.MergeChangeLog();
    struct Case {
        const char* names;
        std::string order;
    };
    // Sorted as texts, n would put 10 before 2. For equal keys the order of entry decides: under
    // "n", "b,10" stays ahead of "a,10" because it was added first.
    const Case cases[] = {
        {"n", "~,1,~;b,2,-1;a,9,10;b,10,2.5;a,10,2.5;"},     // numbers, not texts; ties stable
        {"CODE", "~,1,~;a,9,10;a,10,2.5;b,10,2.5;b,2,-1;"},  // null first
        {"code;n", "~,1,~;a,9,10;a,10,2.5;b,2,-1;b,10,2.5;"},
        {"d", "~,1,~;b,2,-1;b,10,2.5;a,10,2.5;a,9,10;"},  // decimals by value
        {" n ; code ", "~,1,~;b,2,-1;a,9,10;a,10,2.5;b,10,2.5;"},
        {"", "b,10,2.5;a,9,10;b,2,-1;a,10,2.5;~,1,~;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        // Each new index sorts from the order of entry, not from the previous index. After "n" the
        // row "b,2" stood before "b,10", yet "CODE" expects "b,10" first, as it was entered.
        ds.SetIndexFieldNames(c.names);
        EXPECT_EQ(Render(ds), c.order);
    }
    ds.SetIndexFieldNames("n");
    EXPECT_THAT(ErrorOf([&] { ds.SetIndexFieldNames("n;nope"); }), HasSubstr("unknown field 'nope'"));
    // A refused index leaves the previous one in force, and the steps below rely on it.
    EXPECT_EQ(ds.IndexFieldNames(), "n");

    ds.Append();  // a posted row takes its sorted place
    ds.Fields(0).SetAsString("c");
    ds.Fields(1).SetAsInteger(5);
    ds.Post();
    // The key 5 falls between 2 and 9, so the row goes to position 2 behind 1 and 2, and the
    // cursor follows it.
    EXPECT_EQ(ds.CurrentRow(), 2);
    ds.Edit();
    ds.Fields(1).SetAsInteger(10);  // equal keys: after the older rows
    ds.Post();
    // Changing the key to 10 moves the row behind both older rows with 10, from position 2 to 5.
    // Its mark stays "+", because editing an inserted row does not make it a modified one.
    EXPECT_EQ(ds.CurrentRow(), 5);
    EXPECT_EQ(Render(ds), "~,1,~;b,2,-1;a,9,10;b,10,2.5;a,10,2.5;+c,10,~;");
}

TEST(DatasetLocateTest, ExactOnTheVisibleRows) {
    Dataset ds;
    MakeMenu(ds, {{"0102", "Abc", 1}, {"01", "abc", 2}, {"0103", "abc", 3}, {"02", "abc", 4}});
    ds.SetIndexFieldNames("bm");
    ds.SetFilter("bm <> '0102'");
    ds.SetFiltered(true);
    struct Case {
        const char* fields;
        std::vector<Value> values;
        // Counts visible rows in index order: without the filtered 0102 they are 01, 0103 and 02
        // at positions 0, 1 and 2.
        int row;  // -1: not found
    };
    const Case cases[] = {
        {"MENUNAME", {Value::Text("abc")}, 0},
        {"menuname", {Value::Text("ABC")}, -1},  // case-sensitive
        {"menuname", {Value::Text("Abc")}, -1},  // filtered out
        {"bm;func", {Value::Text("0103"), Value::Int(3)}, 1},
        {"func", {Value::Text("4")}, 2},  // a text matches by text form
        {"func", {Value::Int(4)}, 2},
        {"func", {Value::Null()}, -1},
        {"bm", {Value::Text("01")}, 0},
        {"bm", {Value::Text("1")}, -1},  // exact text, not numeric
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // Starting on row 1 checks two things: a match on row 0 shows that the search does not
        // begin at the cursor, and a failed search must leave the cursor where it was.
        ds.MoveTo(1);
        EXPECT_EQ(ds.Locate(c.fields, c.values), c.row >= 0);
        EXPECT_EQ(ds.CurrentRow(), c.row >= 0 ? c.row : 1);
    }
    EXPECT_TRUE(ds.Locate("BM", "02"));
    EXPECT_EQ(ds.FieldByName("FUNC").AsInteger(), 4);
    // An unknown field is an error, not a search without a result.
    EXPECT_THAT(ErrorOf([&] { ds.Locate("nope", "x"); }), HasSubstr("'nope'"));
}

TEST(DatasetListenerTest, ViewsHearChangesRowsAndMoves) {
    // Each kind of event adds its own letter to one log, so the test checks the order of the calls
    // as well as their arguments. The recorder is declared before the dataset and therefore
    // outlives it.
    struct Recorder : DatasetListener {
        std::string log;
        void DatasetChanged() override { log += "C"; }
        void RowChanged(int row) override { log += "R" + std::to_string(row); }
        void CurrentChanged(int row) override { log += "@" + std::to_string(row); }
    } rec;
    Dataset ds;
    MakeMenu(ds, {{"01", "a", 1}, {"02", "b", 2}});
    ds.First();
    // Added only after the setup, so the log starts with the first move below.
    ds.AddListener(&rec);
    ds.Last();
    ds.Edit();
    ds.FieldByName("MENUNAME").SetAsString("x");
    ds.Post();
    ds.Append();
    ds.FieldByName("BM").SetAsString("03");
    ds.Post();
    ds.First();
    ds.Delete();
    ds.RemoveListener(&rec);
    ds.Last();
    // Last gives @1, the edit R1, the appended row C@2, First @0 and Delete C@0. The delete
    // reports @0 although the number stays the same, because a different row now stands there. The
    // Last after RemoveListener leaves no trace.
    EXPECT_EQ(rec.log, "@1R1C@2@0C@0");
}

// Stored cells keep what fits in 8 bytes inline and box the rest: every value must come back
// whole on either side of each limit, through copies and moves, and compare equal only to itself.
TEST(DatasetCellTest, ValuesRoundTripOnBothSidesOfTheInlineLimits) {
    // The integers around this value sit on both sides of the signed 56-bit range, which runs from
    // -2^55 to 2^55 - 1.
    const std::int64_t big = std::int64_t{1} << 55;
    // The values must be pairwise different, because the inner loop expects equality only for the
    // same index. Null, Int(0), Bool(false) and Float(-0.0) are all present, so a comparison that
    // ignored the type would fail. The stamps with impossible parts, such as month -1 or 1024
    // milliseconds, must come back as given and not be normalised or cut.
    const std::vector<Value> values = {
        Value(),
        Value::Int(0),
        Value::Int(-1),
        Value::Int(big - 1),
        Value::Int(-big),
        Value::Int(big),
        Value::Int(-big - 1),
        Value::Int(INT64_MAX),
        Value::Int(INT64_MIN),
        Value::Bool(true),
        Value::Bool(false),
        Value::Float(0.5),
        Value::Float(-2.0),
        Value::Float(0.1),
        Value::Float(-0.0),
        Value::Float(1e308),
        Value::Decimal(Bcd::FromText("-12.50")),
        Value::Stamp(DateTime{2004, 3, 5, 14, 7, 9, 999}),
        Value::Stamp(DateTime{-32768, 0, 0, 0, 0, 0, 0}),
        Value::Stamp(DateTime{99999, 12, 31, 23, 59, 59, 0}),
        Value::Stamp(DateTime{2004, 3, 5, 14, 7, 9, 1024}),
        Value::Stamp(DateTime{2004, -1, 5, 14, 7, 9, 0}),
        Value::Text("a"),
        Value::Text("1234567"),
        Value::Text("12345678"),
        Value::Text("菜单"),
        Value::Text("菜单名称"),
        Value::Text(std::string(254, 'x')),
        Value::Text(std::string(255, 'y')),
        Value::Text(std::string(70000, 'z')),
    };
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const Cell c = Cell::FromValue(values[i]);
        EXPECT_EQ(c.ToValue(), values[i]);
        Cell copy(c);
        EXPECT_TRUE(copy == c);
        Cell moved(std::move(copy));
        EXPECT_EQ(moved.ToValue(), values[i]);
        // A moved-from cell is null, so reading it here is intended and part of what the test
        // checks.
        EXPECT_TRUE(copy.IsNull());
        // The target starts with a text of its own, so the assignment has to replace stored
        // content and not just fill an empty cell.
        Cell assigned = Cell::FromValue(Value::Text("overwritten text"));
        assigned = moved;
        EXPECT_EQ(assigned.ToValue(), values[i]);
        for (size_t j = 0; j < values.size(); ++j)
            EXPECT_EQ(Cell::FromValue(values[j]) == c, i == j) << "against " << j;
    }
}

TEST(DatasetCellTest, ArenaTextsKeepTheirLength) {
    // Declared outside the loop so that it outlives the cells that borrow from it.
    Arena arena;
    for (size_t n : {1, 7, 8, 254, 255, 256, 70000, 300000}) {
        SCOPED_TRACE(n);
        std::string s(n, 'a');
        // The different last byte makes a text that was cut short or read at the wrong end compare
        // unequal.
        s.back() = 'b';
        const Cell c = Cell::Borrowed(s, arena);
        EXPECT_EQ(c.Text(), s);
        EXPECT_EQ(Cell(c).Text(), s);
        // Equality goes by content: a cell built in the arena equals one that was made from a
        // value.
        EXPECT_TRUE(c == Cell::FromValue(Value::Text(s)));
    }
    // An empty text becomes null on this path too, as it does through Value::Text.
    EXPECT_TRUE(Cell::Borrowed("", arena).IsNull());
}
