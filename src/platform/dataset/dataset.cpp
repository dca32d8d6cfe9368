// The client dataset: rows with a change log, the visible view (filter, index), the cursor
// and the edit states.

#include <algorithm>
#include <numeric>

#include "platform/dataset/dataset_internal.h"

namespace korvane::dataset {

using internal::CompareValues;

namespace {

// An empty text becomes null on the way, as Cell::FromValue stores it, so a posted empty string
// reads back as null.
Cells ToCells(const std::vector<Value>& values) {
    Cells c;
    c.reserve(values.size());
    for (const Value& v : values) c.push_back(Cell::FromValue(v));
    return c;
}

// Makes full copies, so the values do not depend on the row staying where it is.
std::vector<Value> ToValues(const RowCells& cells) {
    std::vector<Value> v;
    v.reserve(cells.size());
    for (const Cell& c : cells) v.push_back(c.ToValue());
    return v;
}

}  // namespace
using internal::Lower;

// ---------------------------------------------------------------- DatasetData

DatasetData::DatasetData() = default;
DatasetData::~DatasetData() = default;
// Copies share one constant Impl, so handing a DatasetData around does not copy rows.
DatasetData::DatasetData(const DatasetData&) = default;
DatasetData& DatasetData::operator=(const DatasetData&) = default;
DatasetData::DatasetData(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
// Empty means no fields. Data with fields but no rows is not empty, and SetData opens it rather
// than closing.
bool DatasetData::IsEmpty() const noexcept { return !impl_ || impl_->defs.empty(); }

// ---------------------------------------------------------------- Dataset::Impl

struct Dataset::Impl {
    // Handed to the Field objects, which reach their values through it.
    Dataset* self = nullptr;
    bool active = false;
    DatasetState state = DatasetState::Inactive;
    DatasetData::Impl data;  // defs, rows, counters, delta flag
    // One per field definition, built in Open. Callers hold pointers into this vector, so it is
    // kept when the dataset is reopened with the same definitions.
    std::vector<Field> fields;
    // Field names in lower case, parallel to fields, so FieldIndex converts just the name it is
    // asked for.
    std::vector<std::string> lowerNames;

    std::vector<std::uint32_t> view;  // visible rows: indexes into data.rows
    // Position in view, -1 when there is no current row.
    int cur = -1;
    // Set by moves, not derived from cur: reaching the last row with Next leaves eof false, and
    // the following Next sets it.
    bool bof = true, eof = true;

    // Pending edit or insert.
    std::vector<Value> buffer;
    size_t insertAt = 0;  // physical position of a pending insert

    // The filter and index settings outlive Close and are applied again by Open.
    std::string filterText;
    bool filtered = false;
    std::shared_ptr<const internal::Filter> filter;  // bound to the fields; null: all rows

    std::string indexNames;
    // Resolved from indexNames; empty means physical order.
    std::vector<int> indexFields;

    // Not owned: a listener has to be removed before it is destroyed.
    std::vector<DatasetListener*> listeners;

    // --- helpers

    void RequireActive(const char* what) const {
        if (!active) throw DatasetError(std::string(what) + ": the dataset is not open");
    }
    void RequireEditable(const char* what) const {
        RequireActive(what);
        if (data.delta) throw DatasetError(std::string(what) + ": a delta cannot be changed");
    }

    // Needs cur to be a valid position in view; callers rule out -1 first.
    const Row& CurRow() const { return data.rows[view[cur]]; }
    // Mut separates the rows from copies that share them, so this is for callers about to change
    // the row, not for reading.
    Row& MutCurRow() { return data.rows.Mut()[view[cur]]; }

    bool Visible(const Row& r) const {
        // Deleted rows stay in data.rows for the change log and are hidden here; a delta shows
        // them, as they are part of its content.
        if (r.status == UpdateStatus::Deleted && !data.delta) return false;
        return !filter || internal::FilterMatches(*filter, r.cur);
    }

    // Index order, ties by physical position: the view stays stable.
    bool Less(std::uint32_t a, std::uint32_t b) const {
        for (int f : indexFields) {
            int c = internal::CompareCells(data.rows[a].cur[f], data.defs[f].type, data.rows[b].cur[f],
                                           data.defs[f].type);
            if (c != 0) return c < 0;
        }
        // No two different rows compare equal, which gives the sort a single possible result and
        // lets Post find a row's place with lower_bound.
        return a < b;
    }

    void RebuildView() {
        view.clear();
        view.reserve(data.rows.size());
        // Scans in physical order, so without an index the view comes out ascending; the binary
        // searches in Post rely on that.
        for (std::uint32_t i = 0; i < data.rows.size(); ++i)
            if (Visible(data.rows[i])) view.push_back(i);
        SortView();
    }

    // Sorts the view by the index, ties by physical position. Keys are taken out of the rows
    // first: comparing through the rows costs a cache miss per comparison.
    void SortView() {
        if (indexFields.empty()) return;
        if (indexFields.size() == 1) {
            const int f = indexFields[0];
            bool allText = true, allInt = true;
            // One pass decides the key type: the fast paths need a column that is wholly text or
            // wholly integer, nulls aside. A column of nulls takes the text path.
            for (auto i : view) {
                const Cell& c = data.rows[i].cur[f];
                allText = allText && (c.IsText() || c.IsNull());
                allInt = allInt && (c.tag() == Cell::Tag::Int || c.IsNull());
            }
            if (allText) {  // null is the empty text: it sorts first, as CompareCells has it
                // The keys point into the stored cells, so the rows must not change until the sort
                // is done. The second part of the pair breaks ties by physical position.
                std::vector<std::pair<std::string_view, std::uint32_t>> keys;
                keys.reserve(view.size());
                for (auto i : view) keys.emplace_back(data.rows[i].cur[f].Text(), i);
                std::sort(keys.begin(), keys.end());
                for (size_t k = 0; k < keys.size(); ++k) view[k] = keys[k].second;
                return;
            }
            if (allInt) {
                struct Key {
                    // Keeps null apart from the number 0 and ahead of the lowest integer: null
                    // gives {false, 0, i}, -5 gives {true, -5, i}.
                    bool notNull;
                    std::int64_t v;
                    std::uint32_t i;
                    bool operator<(const Key& o) const {
                        return std::tie(notNull, v, i) < std::tie(o.notNull, o.v, o.i);
                    }
                };
                std::vector<Key> keys;
                keys.reserve(view.size());
                for (auto i : view) {
                    const Cell& c = data.rows[i].cur[f];
                    keys.push_back({!c.IsNull(), c.IsNull() ? 0 : c.AsInt(), i});
                }
                std::sort(keys.begin(), keys.end());
                for (size_t k = 0; k < keys.size(); ++k) view[k] = keys[k].i;
                return;
            }
        }
        // Reached with several index fields, or with a column of another or a mixed kind.
        std::sort(view.begin(), view.end(), [this](auto a, auto b) { return Less(a, b); });
    }

    // A linear search of the visible rows; -1 when the row is hidden or gone.
    int PositionOf(RowId id) const {
        for (size_t i = 0; i < view.size(); ++i)
            if (data.rows[view[i]].id == id) return static_cast<int>(i);
        return -1;
    }

    // Puts the cursor on the row, or on the same position clamped when it is not visible.
    void Relocate(RowId id, int fallback) {
        // CurId returns 0 when there was no current row, which skips the search.
        int p = id ? PositionOf(id) : -1;
        if (p < 0) p = std::clamp(fallback, 0, static_cast<int>(view.size()) - 1);
        cur = view.empty() ? -1 : p;
        bof = eof = view.empty();
    }

    RowId CurId() const { return cur >= 0 && cur < static_cast<int>(view.size()) ? CurRow().id : 0; }

    // Turns a list such as "City; Name" into field numbers, ignoring case and blanks around the
    // names. Empty parts are skipped: "City;;Name;" gives two fields, an empty text none. The
    // definitions are a parameter because Open resolves against fields not yet installed.
    std::vector<int> ResolveIndex(std::string_view names, const std::vector<FieldDef>& defs) const {
        std::vector<int> r;
        size_t start = 0;
        while (start <= names.size()) {
            size_t end = names.find(';', start);
            if (end == std::string_view::npos) end = names.size();
            std::string_view n = internal::Trim(names.substr(start, end - start));
            if (!n.empty()) {
                int idx = FindIn(defs, n);
                if (idx < 0) throw DatasetError("index: unknown field '" + std::string(n) + "'");
                r.push_back(idx);
            }
            start = end + 1;
        }
        return r;
    }

    static int FindIn(const std::vector<FieldDef>& defs, std::string_view name) {
        std::string l = Lower(name);
        for (size_t i = 0; i < defs.size(); ++i)
            if (Lower(defs[i].name) == l) return static_cast<int>(i);
        return -1;
    }

    // --- notifications

    void NotifyChanged() {
        // Two passes, so that all listeners know of the new content before the first is told the
        // position. The loops walk the vector itself, so a callback must not add or remove
        // listeners.
        for (auto* l : listeners) l->DatasetChanged();
        for (auto* l : listeners) l->CurrentChanged(cur);
    }
    void NotifyRow(int row) {
        for (auto* l : listeners) l->RowChanged(row);
    }
    void NotifyMoved(int before) {
        // Compares positions, not rows: a move clamped to the same place stays silent.
        if (before != cur)
            for (auto* l : listeners) l->CurrentChanged(cur);
    }

    // --- opening

    // Opens with these rows; filter and index are bound to the new fields first, so a failure
    // leaves everything as it was.
    void Open(DatasetData::Impl&& d) {
        std::shared_ptr<const internal::Filter> f;
        // With the filter switched off f stays null, and its text is not checked against the new
        // fields.
        if (filtered) f = internal::CompileFilter(filterText, &d.defs);
        std::vector<int> idx = ResolveIndex(indexNames, d.defs);
        // Decided before the move below replaces data.defs. With equal definitions the Field
        // objects survive, so pointers and references held by callers go on working.
        const bool sameFields = active && SameDefs(d.defs);
        data = std::move(d);
        filter = std::move(f);
        indexFields = std::move(idx);
        if (!sameFields) {
            fields.clear();
            lowerNames.clear();
            for (size_t i = 0; i < data.defs.size(); ++i) {
                fields.push_back(Field(self, static_cast<int>(i)));
                lowerNames.push_back(Lower(data.defs[i].name));
            }
        }
        active = true;
        state = DatasetState::Browse;
        // A pending edit is dropped here, not posted; it belonged to the old rows.
        buffer.clear();
        RebuildView();
        cur = view.empty() ? -1 : 0;
        // Opening counts as standing at the start, so bof is true even when there is a first row.
        bof = true;
        eof = view.empty();
        NotifyChanged();
    }

    // Order counts too, since a Field knows its definition by number.
    bool SameDefs(const std::vector<FieldDef>& defs) const {
        if (defs.size() != data.defs.size()) return false;
        for (size_t i = 0; i < defs.size(); ++i) {
            const FieldDef &a = defs[i], &b = data.defs[i];
            if (a.name != b.name || a.type != b.type || a.size != b.size || a.fixedLength != b.fixedLength ||
                a.precision != b.precision || a.scale != b.scale)
                return false;
        }
        return true;
    }

    static void CheckDefs(std::vector<FieldDef>& defs) {
        for (size_t i = 0; i < defs.size(); ++i) {
            FieldDef& d = defs[i];
            if (d.name.empty()) throw DatasetError("field " + std::to_string(i + 1) + " has no name");
            // Compared in lower case, as the lookups do: "ID" and "Id" clash.
            for (size_t j = 0; j < i; ++j)
                if (Lower(defs[j].name) == Lower(d.name))
                    throw DatasetError("duplicate field '" + d.name + "'");
            if (d.type == FieldType::BCD) {
                // Zero or less takes the default of 32. After that the scale may equal the
                // precision but not exceed it.
                if (d.precision <= 0) d.precision = 32;
                if (d.precision > 64 || d.scale < 0 || d.scale > d.precision)
                    throw DatasetError("field '" + d.name + "': bad decimal precision and scale");
            }
            if (d.type == FieldType::FixedChar) d.fixedLength = true;
            if (d.size < 0) throw DatasetError("field '" + d.name + "': negative size");
        }
    }

    // --- editing

    void Post() {
        // Outside Edit and Insert this does nothing, which lets CheckBrowseMode call it without
        // looking at the state.
        if (state == DatasetState::Edit) {
            const int before = cur;
            // Built first: if a value cannot be stored, the exception leaves the edit state and
            // the buffer in place.
            Cells next = ToCells(buffer);
            if (CurRow().cur != next) {  // an unchanged row stays shared with copies
                Row& r = MutCurRow();
                // The first change keeps the old cells as the base and takes a place in the log;
                // later edits leave both alone. An inserted row has no base and stays Inserted.
                if (r.status == UpdateStatus::Unmodified) {
                    r.base = std::move(r.cur);
                    r.status = UpdateStatus::Modified;
                    r.seq = data.nextSeq++;
                }
                r.cur = RowCells(std::move(next));
            }
            buffer.clear();
            state = DatasetState::Browse;
            const std::uint32_t phys = view[cur];
            // Without filter and index the row cannot change its place, so a notice for one row is
            // enough.
            if (!filter && indexFields.empty()) {
                NotifyRow(cur);
                return;
            }
            // The row may leave the filter or take another sorted place.
            view.erase(view.begin() + cur);
            if (Visible(data.rows[phys])) {
                // With the row taken out, the rest of the view is still sorted, as a binary search
                // needs; left in with its new values, it could break that order.
                auto it = std::lower_bound(view.begin(), view.end(), phys,
                                           [this](auto a, auto b) { return Less(a, b); });
                cur = static_cast<int>(it - view.begin());
                view.insert(it, phys);
            } else {
                cur = std::min(cur, static_cast<int>(view.size()) - 1);
            }
            bof = eof = false;
            // A row that kept its place needs just a row notice. If it moved or vanished, the rows
            // around it shifted as well.
            if (cur == before && view.size() > 0 && view[cur] == phys)
                NotifyRow(cur);
            else
                NotifyChanged();
        } else if (state == DatasetState::Insert) {
            Row r;
            r.id = data.nextId++;
            r.status = UpdateStatus::Inserted;
            r.seq = data.nextSeq++;
            r.cur = RowCells(ToCells(buffer));
            buffer.clear();
            state = DatasetState::Browse;
            // Kept for Relocate, as r is moved into the rows below.
            const RowId id = r.id;
            const size_t at = std::min(insertAt, data.rows.size());
            const bool atEnd = at == data.rows.size();
            auto& rows = data.rows.Mut();
            rows.insert(rows.begin() + at, std::move(r));
            const auto phys = static_cast<std::uint32_t>(at);
            // At the end no other physical index shifts, so the row can be slotted into the
            // existing view. An insert at 2 among 5 rows turns the old rows 2 to 4 into 3 to 5,
            // and the view has to be rebuilt.
            if (atEnd) {
                if (Visible(data.rows[phys])) {
                    auto it = std::lower_bound(view.begin(), view.end(), phys,
                                               [this](auto a, auto b) { return Less(a, b); });
                    cur = static_cast<int>(it - view.begin());
                    view.insert(it, phys);
                }
            } else {
                const int fallback = cur;
                RebuildView();
                // If the filter hides the new row, the cursor stays at its former position.
                Relocate(id, fallback);
            }
            bof = eof = false;
            // The filter may hide the new row, leaving the view as empty as before.
            if (view.empty()) {
                cur = -1;
                bof = eof = true;
            }
            NotifyChanged();
        }
    }

    void Cancel() {
        if (state == DatasetState::Edit || state == DatasetState::Insert) {
            buffer.clear();
            state = DatasetState::Browse;
            // The position is the same, but the current values are the stored ones again, so
            // listeners have to read them anew.
            for (auto* l : listeners) l->CurrentChanged(cur);
        }
    }

    // Fills the buffer that the fields read and write until Post or Cancel; the stored row is
    // untouched meanwhile. An insert starts with a null for each field and remembers at; an edit
    // ignores at.
    void StartEdit(DatasetState s, size_t at) {
        if (s == DatasetState::Insert) {
            buffer.assign(data.defs.size(), Value());
            insertAt = at;
        } else {
            buffer = ToValues(CurRow().cur);
        }
        state = s;
    }

    // The field setters end here. The value is converted to the field's type before it enters the
    // buffer, so a failed conversion leaves the old value.
    void SetFieldValue(int index, Value v) {
        if (state != DatasetState::Edit && state != DatasetState::Insert)
            throw DatasetError("field '" + data.defs[index].name +
                               "': the dataset is not in edit or insert state");
        buffer[index] = internal::ConvertForField(v, data.defs[index]);
    }

    Value FieldValue(int index) const {
        // The buffer comes first: during an insert into an empty dataset cur is -1, yet there are
        // values to read.
        if (state == DatasetState::Edit || state == DatasetState::Insert) return buffer[index];
        if (!active || cur < 0) return Value();
        return CurRow().cur[index].ToValue();
    }
};

// ---------------------------------------------------------------- Field

const FieldDef& Field::Def() const noexcept { return ds_->d_->data.defs[index_]; }
const std::string& Field::FieldName() const noexcept { return Def().name; }
FieldType Field::DataType() const noexcept { return Def().type; }
int Field::Size() const noexcept { return Def().size; }
Value Field::GetValue() const { return ds_->d_->FieldValue(index_); }
bool Field::IsNull() const { return ds_->d_->FieldValue(index_).IsNull(); }
std::string Field::AsString() const { return internal::DisplayText(ds_->d_->FieldValue(index_), DataType()); }

namespace {

// A field's value converted to another type for an As... accessor; the error names the field
// and the value, since the caller only sees the accessor it called.
template <typename T>
T ConvertedAs(const Field& field, const Value& v, FieldType as, const char* what) {
    // A temporary definition with just the name and the target type steers ConvertForField;
    // std::get relies on the result holding T for that type.
    FieldDef def{field.FieldName(), as};
    try {
        return std::get<T>(internal::ConvertForField(v, def).storage());
    } catch (const DatasetError&) {
        throw DatasetError("field '" + field.FieldName() + "': '" + field.AsString() + "' is not " + what);
    }
}

}  // namespace

std::int64_t Field::AsLargeInt() const {
    // FieldValue returns a temporary; binding it to a const reference keeps it alive to the end of
    // the function.
    const Value& v = ds_->d_->FieldValue(index_);
    // Null reads as 0, here and in AsInteger and AsFloat; IsNull tells the two apart.
    return v.IsNull() ? 0 : ConvertedAs<std::int64_t>(*this, v, FieldType::LargeInt, "an integer");
}

std::int32_t Field::AsInteger() const {
    std::int64_t v = AsLargeInt();
    // 3000000000 passes AsLargeInt but throws here instead of wrapping to a negative number.
    if (v < INT32_MIN || v > INT32_MAX)
        throw DatasetError("field '" + FieldName() + "': " + std::to_string(v) +
                           " is out of the 32-bit range");
    return static_cast<std::int32_t>(v);
}

double Field::AsFloat() const {
    const Value& v = ds_->d_->FieldValue(index_);
    return v.IsNull() ? 0 : ConvertedAs<double>(*this, v, FieldType::Float, "a number");
}

bool Field::AsBoolean() const {
    const Value& v = ds_->d_->FieldValue(index_);
    return v.IsNull() ? false : ConvertedAs<bool>(*this, v, FieldType::Boolean, "a boolean");
}

DateTime Field::AsDateTime() const {
    const Value& v = ds_->d_->FieldValue(index_);
    return v.IsNull() ? DateTime{} : ConvertedAs<DateTime>(*this, v, FieldType::DateTime, "a date-time");
}

std::string Field::AsBytes() const {
    const Value& v = ds_->d_->FieldValue(index_);
    // Text comes back as stored, without passing through DisplayText; other kinds give their
    // display text.
    if (auto* s = std::get_if<std::string>(&v.storage())) return *s;
    return AsString();
}

// The value before the logged changes: null for a new row, the base for a modified one. An
// unposted edit does not show, as the buffer is not consulted.
Value Field::OldValue() const {
    const auto& d = *ds_->d_;
    if (!d.active || d.cur < 0) return Value();
    const Row& r = d.CurRow();
    if (d.state == DatasetState::Insert) return Value();
    if (r.status == UpdateStatus::Inserted) return Value();
    // A modified row in a delta carries no base of its own and falls through to its current cells.
    if (r.status == UpdateStatus::Modified && !r.base.empty()) return r.base[index_].ToValue();
    return r.cur[index_].ToValue();
}

// Reads without copying: text points into the stored cells and is good until the row changes. The
// result is false during an edit or insert and for cells that hold no text, so a caller needs
// another way then, such as GetValue.
bool Field::TextView(std::string_view& text, bool old) const {
    return ds_->ViewCurrentRow(old).Text(index_, text);
}

bool Field::IntegerView(std::int64_t& value, bool old) const {
    return ds_->ViewCurrentRow(old).Integer(index_, value);
}

bool RowView::Text(int field, std::string_view& text) const noexcept {
    // The cast makes a negative index huge, -1 becoming 4294967295, so one comparison checks both
    // ends.
    if (static_cast<std::uint32_t>(field) >= count_) return false;  // no row too: count_ 0
    const Cell& c = cells_[field];
    if (!c.IsText()) return false;
    text = c.Text();
    return true;
}

bool RowView::Integer(int field, std::int64_t& value) const noexcept {
    if (static_cast<std::uint32_t>(field) >= count_) return false;
    const Cell& c = cells_[field];
    // Nothing is converted: a number held as text or decimal gives false.
    if (c.tag() != Cell::Tag::Int) return false;
    value = c.AsInt();
    return true;
}

// The setters differ in the kind of Value they wrap; converting it to the field's type is left to
// SetFieldValue.
void Field::SetValue(const Value& v) { ds_->d_->SetFieldValue(index_, v); }
void Field::SetAsString(std::string_view s) { ds_->d_->SetFieldValue(index_, Value::Text(std::string(s))); }
void Field::SetAsInteger(std::int64_t v) { ds_->d_->SetFieldValue(index_, Value::Int(v)); }
void Field::SetAsFloat(double v) { ds_->d_->SetFieldValue(index_, Value::Float(v)); }
void Field::SetAsBoolean(bool v) { ds_->d_->SetFieldValue(index_, Value::Bool(v)); }
void Field::SetAsDateTime(const DateTime& v) { ds_->d_->SetFieldValue(index_, Value::Stamp(v)); }
void Field::Clear() { ds_->d_->SetFieldValue(index_, Value()); }

// ---------------------------------------------------------------- Dataset

Dataset::Dataset() : d_(std::make_unique<Impl>()) { d_->self = this; }
// Defined here, where Impl is complete, as unique_ptr needs in order to delete it.
Dataset::~Dataset() = default;

void Dataset::CreateDataSet(std::vector<FieldDef> defs) {
    // Also fills in defaults, such as a missing decimal precision, so it runs before the
    // definitions are stored.
    Impl::CheckDefs(defs);
    if (defs.empty()) throw DatasetError("CreateDataSet: no fields");
    DatasetData::Impl d;
    d.defs = std::move(defs);
    d_->Open(std::move(d));
}

void Dataset::LoadFromPacket(std::string_view packet) {
    // Rows are built in place: short texts inline, longer ones in one arena, no Value between.
    struct CellSink : internal::PacketSink {
        DatasetData::Impl d;
        // rows and block refer into members declared before them, so the order of these
        // declarations matters.
        std::vector<Row>& rows = d.rows.Mut();
        std::shared_ptr<Arena> arena = std::make_shared<Arena>();
        std::vector<Cell>& block = arena->Block();  // row i's cells at i * width
        Cell* row = nullptr;
        size_t width = 0;
        void Fields(const std::vector<FieldDef>& defs) override {
            d.defs = defs;
            // Has to be set before the first row: it is the distance between rows in block.
            width = defs.size();
        }
        void BeginRow() override {
            Row& r = rows.emplace_back();
            r.id = d.nextId++;
            // May move the block, so row is worked out afresh afterwards. The new cells start as
            // null and stay so for fields that get no call.
            block.resize(block.size() + width);
            row = block.data() + block.size() - width;
        }
        void Text(int f, std::string_view t) override { row[f] = Cell::Borrowed(t, *arena); }
        void Typed(int f, Value&& v) override { row[f] = Cell::FromValue(v); }
        void Int(int f, std::int64_t v) override { row[f] = Cell::Int(v); }
        void Progress(size_t done, size_t total) override {
            // Size the rows from the first ones: growing a vector of 100,000 rows by doubling
            // moves every row several times.
            // Capped, so that small first rows before a huge one cannot reserve much.
            if (done == 0) return;
            // Scales the rows so far to the whole packet and adds 5%. With 100 rows at 10,000 of
            // 1,000,000 this gives 10,500; the cap is 15,625, so about 10,516 rows are reserved.
            const double estimate =
                static_cast<double>(rows.size()) * static_cast<double>(total) / done * 1.05;
            const size_t n = static_cast<size_t>(std::min(estimate, static_cast<double>(total / 64))) + 16;
            rows.reserve(n);
            block.reserve(n * width);  // between rows: no cell pointer is held
        }
        void EndRow(int) override {}
        // The block has its final place only now.
        void Finish() {
            // Gives memory back when the spare room exceeds an eighth of what is used. This can
            // move the cells, so it comes before the pointers are taken below.
            if (block.capacity() - block.size() > block.size() / 8) block.shrink_to_fit();
            for (size_t i = 0; i < rows.size(); ++i)
                rows[i].cur = RowCells::Shared(block.data() + i * width, width);
        }
    } sink;
    // If reading throws, the dataset that is open now has not been touched yet.
    internal::ReadPacketInto(packet, sink);
    sink.Finish();
    // The rows point into the arena's block and chunks, so the data has to keep it alive. Moving
    // the shared_ptr leaves the arena itself in place.
    sink.d.arenas.push_back(std::move(sink.arena));
    d_->Open(std::move(sink.d));
}

// Writes the stored rows, not the view: the filter is ignored, the index order is kept.
std::string Dataset::SaveToPacket() const {
    d_->RequireActive("SaveToPacket");
    // Posting changes the dataset although the method is const; it brings a pending edit into the
    // packet.
    const_cast<Dataset*>(this)->CheckBrowseMode();
    PacketWriter w(d_->data.defs);
    std::vector<std::uint32_t> rows;
    for (std::uint32_t i = 0; i < d_->data.rows.size(); ++i)
        if (d_->data.rows[i].status != UpdateStatus::Deleted || d_->data.delta) rows.push_back(i);
    // Less takes physical indexes, so it can also sort rows that are not in the view.
    if (!d_->indexFields.empty())
        std::sort(rows.begin(), rows.end(), [this](auto a, auto b) { return d_->Less(a, b); });
    for (auto i : rows) w.AddRow(ToValues(d_->data.rows[i].cur));
    return w.Finish();
}

// Drops the rows and a pending edit without posting it. The Field objects are destroyed as well,
// so pointers from FindField end here.
void Dataset::Close() {
    auto& d = *d_;
    d.active = false;
    d.state = DatasetState::Inactive;
    d.data = DatasetData::Impl{};
    d.fields.clear();
    d.lowerNames.clear();
    d.view.clear();
    d.buffer.clear();
    d.filter.reset();
    d.indexFields.clear();
    d.cur = -1;
    d.bof = d.eof = true;
    d.NotifyChanged();
}

bool Dataset::Active() const noexcept { return d_->active; }
DatasetState Dataset::State() const noexcept { return d_->state; }

// Removes the rows outright: nothing is marked Deleted, so ChangeCount is 0 afterwards. The
// definitions, the filter and the index stay in force.
void Dataset::EmptyDataSet() {
    d_->RequireEditable("EmptyDataSet");
    d_->buffer.clear();
    d_->state = DatasetState::Browse;
    d_->data.rows = RowStore();  // copies keep theirs
    d_->view.clear();
    d_->cur = -1;
    d_->bof = d_->eof = true;
    d_->NotifyChanged();
}

const std::vector<FieldDef>& Dataset::FieldDefs() const noexcept { return d_->data.defs; }
int Dataset::FieldCount() const noexcept { return static_cast<int>(d_->data.defs.size()); }

Field& Dataset::Fields(int index) {
    if (index < 0 || index >= FieldCount())
        throw DatasetError("field index " + std::to_string(index) + " is out of range");
    return d_->fields[index];
}

Field& Dataset::FieldByName(std::string_view name) {
    Field* f = FindField(name);
    if (!f) throw DatasetError("field '" + std::string(name) + "' not found");
    return *f;
}

// The pointer stays good until the dataset is closed or opened with different definitions.
Field* Dataset::FindField(std::string_view name) noexcept {
    int i = FieldIndex(name);
    return i < 0 ? nullptr : &d_->fields[i];
}

int Dataset::FieldIndex(std::string_view name) const noexcept {
    // Lower builds a string and may throw. In a noexcept function that would end the program, so a
    // failed allocation counts as a name not found.
    try {
        std::string l = Lower(name);
        for (size_t i = 0; i < d_->lowerNames.size(); ++i)
            if (d_->lowerNames[i] == l) return static_cast<int>(i);
    } catch (...) {
    }
    return -1;
}

// --- cursor

int Dataset::RecordCount() const noexcept { return static_cast<int>(d_->view.size()); }
// Goes by the visible rows, so it is also true when the filter hides what is stored.
bool Dataset::IsEmpty() const noexcept { return d_->view.empty(); }
int Dataset::CurrentRow() const noexcept { return d_->cur; }

// A row being edited or inserted has its values in the buffer, not in stored cells.
RowView Dataset::ViewCurrentRow(bool old) const noexcept {
    const Impl& d = *d_;
    RowView v;
    if (d.state == DatasetState::Edit || d.state == DatasetState::Insert || !d.active || d.cur < 0) return v;
    const Row& r = d.CurRow();
    // An inserted row has no earlier values, which the empty view expresses.
    if (old && r.status == UpdateStatus::Inserted) return v;
    const RowCells& cells =
        old && r.status == UpdateStatus::Modified && !r.base.empty() ? *r.base.get() : r.cur;
    // The view borrows the cells, so it must be used before the row changes or the data is
    // replaced.
    v.cells_ = cells.begin();
    v.count_ = static_cast<std::uint32_t>(cells.size());
    return v;
}

void Dataset::MoveTo(int row) {
    if (!d_->active) return;
    CheckBrowseMode();
    auto& d = *d_;
    // Read after posting, since Post can move the cursor and sends its own notices.
    const int before = d.cur;
    if (d.view.empty()) {
        d.cur = -1;
        d.bof = d.eof = true;
    } else {
        const int last = static_cast<int>(d.view.size()) - 1;
        // A target outside the view is clamped and leaves its mark: with 5 rows, MoveTo(7) lands
        // on 4 and sets eof, MoveTo(-1) lands on 0 and sets bof.
        d.bof = row < 0;
        d.eof = row > last;
        d.cur = std::clamp(row, 0, last);
    }
    d.NotifyMoved(before);
}

void Dataset::First() {
    MoveTo(0);
    // MoveTo(0) is an ordinary move that clears bof, so the flag is set after it.
    d_->bof = true;
    d_->eof = d_->view.empty();
}

void Dataset::Last() {
    MoveTo(RecordCount() - 1);
    d_->eof = true;
    d_->bof = d_->view.empty();
}

void Dataset::Next() {
    if (!d_->active) return;
    // Post may give the row another place or drop it from the view, so cur is read afterwards.
    CheckBrowseMode();
    // Trying to pass the last row sets eof without moving or notifying. With 3 rows, the third
    // Next after First does this.
    if (d_->cur + 1 >= RecordCount()) {
        d_->eof = true;
        return;
    }
    MoveTo(d_->cur + 1);
}

void Dataset::Prior() {
    if (!d_->active) return;
    CheckBrowseMode();
    if (d_->cur <= 0) {
        d_->bof = true;
        return;
    }
    MoveTo(d_->cur - 1);
}

bool Dataset::Bof() const noexcept { return d_->bof; }
bool Dataset::Eof() const noexcept { return d_->eof; }

RowId Dataset::CurrentRowId() const {
    if (d_->cur < 0) throw DatasetError("CurrentRowId: there is no current row");
    return d_->CurRow().id;
}

bool Dataset::GotoRowId(RowId id) {
    if (!d_->active) return false;
    CheckBrowseMode();
    // Searched after posting, which can reorder the view.
    int p = d_->PositionOf(id);
    if (p < 0) return false;
    MoveTo(p);
    return true;
}

Value Dataset::ValueAt(int row, int field) const {
    if (row < 0 || row >= RecordCount() || field < 0 || field >= FieldCount())
        throw DatasetError("ValueAt: row " + std::to_string(row) + ", field " + std::to_string(field) +
                           " is out of range");
    // Reads the stored cells, so a pending edit of the row does not show.
    return d_->data.rows[d_->view[row]].cur[field].ToValue();
}

RowId Dataset::RowIdAt(int row) const {
    if (row < 0 || row >= RecordCount())
        throw DatasetError("RowIdAt: row " + std::to_string(row) + " is out of range");
    return d_->data.rows[d_->view[row]].id;
}

// --- editing

void Dataset::Append() {
    d_->RequireEditable("Append");
    CheckBrowseMode();
    // The row count is taken after CheckBrowseMode, which may itself have added a row.
    d_->StartEdit(DatasetState::Insert, d_->data.rows.size());
}

void Dataset::Insert() {
    d_->RequireEditable("Insert");
    CheckBrowseMode();
    auto& d = *d_;
    // Without an index the row goes before the current one; with one it takes its sorted place.
    size_t at = d.data.rows.size();
    // view yields the physical position StartEdit needs. Rows hidden by the filter just before the
    // current one stay ahead of the new row.
    if (d.indexFields.empty() && d.cur >= 0) at = d.view[d.cur];
    d.StartEdit(DatasetState::Insert, at);
}

void Dataset::Edit() {
    d_->RequireEditable("Edit");
    // Calling Edit again keeps what the buffer already holds.
    if (d_->state == DatasetState::Edit || d_->state == DatasetState::Insert) return;
    if (d_->cur < 0) throw DatasetError("Edit: the dataset is empty");
    d_->StartEdit(DatasetState::Edit, 0);
}

void Dataset::Post() { d_->Post(); }
void Dataset::Cancel() { d_->Cancel(); }

// A row inserted since the last merge is erased; another stays in the rows with status Deleted, so
// that Delta can report it.
void Dataset::Delete() {
    d_->RequireEditable("Delete");
    auto& d = *d_;
    if (d.state == DatasetState::Insert) {  // deleting a row not yet posted drops it
        d.Cancel();
        return;
    }
    // Changes still in the buffer are thrown away, as the row goes anyway.
    d.Cancel();
    if (d.cur < 0) throw DatasetError("Delete: the dataset is empty");
    const std::uint32_t phys = d.view[d.cur];
    auto& rows = d.data.rows.Mut();
    Row& r = rows[phys];
    d.view.erase(d.view.begin() + d.cur);
    if (r.status == UpdateStatus::Inserted) {
        rows.erase(rows.begin() + phys);  // leaves no trace
        // Later rows moved down by one, and the view follows: with phys 3, an index of 5 becomes
        // 4. Their relative order is the same, so no new sort is needed.
        for (auto& v : d.view)
            if (v > phys) --v;
    } else {
        if (r.status == UpdateStatus::Modified) {
            r.cur = r.base.Take();  // the server finds the row by its base values
            r.base.clear();
        }
        r.status = UpdateStatus::Deleted;
        // A row edited earlier moves to the end of the log, since its deletion is the latest
        // change.
        r.seq = d.data.nextSeq++;
    }
    if (d.view.empty()) {
        d.cur = -1;
        d.bof = d.eof = true;
    } else {
        // The row after the deleted one takes its position; if there is none, the cursor steps
        // back to the new last row.
        d.cur = std::min(d.cur, static_cast<int>(d.view.size()) - 1);
        d.bof = d.eof = false;
    }
    d.NotifyChanged();
}

// Saves a pending edit instead of refusing: operations that would lose the buffer call this first.
void Dataset::CheckBrowseMode() { d_->Post(); }

// --- change log

int Dataset::ChangeCount() const noexcept {
    int n = 0;
    // Goes over the stored rows, so deleted and filtered-out rows count as well.
    for (const Row& r : d_->data.rows) n += r.status != UpdateStatus::Unmodified;
    return n;
}

UpdateStatus Dataset::GetUpdateStatus() const {
    // A pending insert has no stored row yet, while cur still marks the row it was started from.
    if (d_->state == DatasetState::Insert) return UpdateStatus::Inserted;
    if (d_->cur < 0) return UpdateStatus::Unmodified;
    return d_->CurRow().status;
}

void Dataset::MergeChangeLog() {
    d_->RequireActive("MergeChangeLog");
    CheckBrowseMode();
    auto& d = *d_;
    if (ChangeCount() == 0) return;  // nothing to merge: the rows stay shared with copies
    // Taken while the view still matches the rows; the id finds the row again once physical
    // positions have shifted.
    const RowId id = d.CurId();
    auto& rows = d.data.rows.Mut();
    std::erase_if(rows, [](const Row& r) { return r.status == UpdateStatus::Deleted; });
    for (Row& r : rows) {
        r.status = UpdateStatus::Unmodified;
        r.base.clear();
        r.seq = 0;
    }
    if (!d.data.delta) {
        // Visible rows are unchanged; only the physical indexes moved.
        const int c = d.cur;
        d.RebuildView();
        d.Relocate(id, c);
    }
}

void Dataset::CancelUpdates() {
    d_->RequireActive("CancelUpdates");
    auto& d = *d_;
    // An unposted edit is discarded here, whereas MergeChangeLog posts it.
    d.Cancel();
    const RowId id = d.CurId();
    const int c = d.cur;
    if (ChangeCount() > 0) {  // otherwise the rows stay shared with copies
        auto& rows = d.data.rows.Mut();
        std::erase_if(rows, [](const Row& r) { return r.status == UpdateStatus::Inserted; });
        for (Row& r : rows) {
            if (r.status == UpdateStatus::Modified) {
                r.cur = r.base.Take();
                r.base.clear();
            }
            // Enough to bring a deleted row back: Delete already restored its base values, and
            // RebuildView makes it visible again.
            r.status = UpdateStatus::Unmodified;
            r.seq = 0;
        }
    }
    d.RebuildView();
    d.Relocate(id, c);
    d.NotifyChanged();
}

// Builds a separate dataset of the changes, closed to editing. A modified row takes two rows, the
// base values and then the new ones marked Modified; an inserted or deleted row takes one.
std::unique_ptr<Dataset> Dataset::Delta() const {
    d_->RequireActive("Delta");
    // Comes before the pointers are collected: posting can insert a row and move the others.
    const_cast<Dataset*>(this)->CheckBrowseMode();
    std::vector<const Row*> log;
    for (const Row& r : d_->data.rows)
        if (r.status != UpdateStatus::Unmodified) log.push_back(&r);
    // The rows lie in physical order; seq restores the order of the changes.
    std::stable_sort(log.begin(), log.end(), [](const Row* a, const Row* b) { return a->seq < b->seq; });
    DatasetData::Impl d;
    d.defs = d_->data.defs;
    // Shared cells copied below still point into these arenas.
    d.arenas = d_->data.arenas;
    d.delta = true;
    auto& rows = d.rows.Mut();
    for (const Row* r : log) {
        if (r->status == UpdateStatus::Modified) {
            Row old;
            old.id = d.nextId++;
            old.cur = r->base.Copy();
            rows.push_back(std::move(old));
        }
        Row x;
        x.id = d.nextId++;
        x.status = r->status;
        x.seq = d.nextSeq++;
        x.cur = r->cur;
        rows.push_back(std::move(x));
    }
    auto out = std::make_unique<Dataset>();
    // The new dataset has neither filter nor index, so its view keeps the order of the log.
    out->d_->Open(std::move(d));
    return out;
}

// --- whole data

DatasetData Dataset::Data() const {
    // A closed dataset gives empty data, which SetData turns back into a closed one.
    if (!d_->active) return DatasetData();
    const_cast<Dataset*>(this)->CheckBrowseMode();
    auto copy = std::make_shared<DatasetData::Impl>(d_->data);  // shares the rows
    copy->delta = false;
    return DatasetData(std::move(copy));
}

void Dataset::SetData(const DatasetData& data) {
    if (data.IsEmpty()) {
        Close();
        return;
    }
    // Copying Impl shares the rows; they part when one side changes them.
    DatasetData::Impl copy = *data.impl();
    d_->Open(std::move(copy));
}

// --- filter

void Dataset::SetFilter(std::string_view text) {
    auto& d = *d_;
    // Syntax always; field names as soon as the filter applies to open fields.
    auto f = internal::CompileFilter(text, d.active && d.filtered ? &d.data.defs : nullptr);
    // Comes after compiling: a faulty filter throws before the pending edit is posted or the old
    // text replaced.
    CheckBrowseMode();
    d.filterText = std::string(text);
    // While closed or switched off, the text is kept and the compiled form dropped; Open or
    // SetFiltered compiles it again.
    if (!d.active || !d.filtered) return;
    const RowId id = d.CurId();
    d.filter = std::move(f);
    d.RebuildView();
    // If the current row no longer passes, the cursor goes to the first row.
    d.Relocate(id, 0);
    d.NotifyChanged();
}

const std::string& Dataset::Filter() const noexcept { return d_->filterText; }

void Dataset::SetFiltered(bool on) {
    auto& d = *d_;
    if (on == d.filtered) return;
    std::shared_ptr<const internal::Filter> f;
    // A closed dataset just records the switch; Open compiles the text against the fields it gets.
    if (on && d.active) f = internal::CompileFilter(d.filterText, &d.data.defs);
    if (d.active) CheckBrowseMode();
    d.filtered = on;
    if (!d.active) return;
    const RowId id = d.CurId();
    // Null when switching off, which makes the filtered-out rows visible again.
    d.filter = std::move(f);
    d.RebuildView();
    d.Relocate(id, 0);
    d.NotifyChanged();
}

bool Dataset::Filtered() const noexcept { return d_->filtered; }

// --- index

void Dataset::SetIndexFieldNames(std::string_view names) {
    auto& d = *d_;
    std::vector<int> idx;
    // While closed, the names are stored unchecked and Open resolves them. Resolving first also
    // means an unknown name changes nothing.
    if (d.active) idx = d.ResolveIndex(names, d.data.defs);
    if (d.active) CheckBrowseMode();
    d.indexNames = std::string(names);
    if (!d.active) return;
    const RowId id = d.CurId();
    d.indexFields = std::move(idx);
    // SortView returns at once without index fields, so physical order has to come from a rebuild.
    if (d.indexFields.empty())
        d.RebuildView();  // back to physical order
    else
        d.SortView();  // the same rows, another order
    d.Relocate(id, 0);
    d.NotifyChanged();
}

const std::string& Dataset::IndexFieldNames() const noexcept { return d_->indexNames; }

// --- locate

bool Dataset::Locate(std::string_view fieldNames, const std::vector<Value>& values) {
    auto& d = *d_;
    if (!d.active) return false;
    // The same list syntax as for the index: "City;Name" needs two values in that order.
    std::vector<int> fs = d.ResolveIndex(fieldNames, d.data.defs);
    if (fs.size() != values.size())
        throw DatasetError("Locate: " + std::to_string(fs.size()) + " fields but " +
                           std::to_string(values.size()) + " values");
    // A pending edit is posted even if no row is found in the end.
    CheckBrowseMode();
    auto equal = [&](const Value& have, const FieldDef& def, const Value& want) {
        if (want.IsNull()) return have.IsNull();
        // A text is compared with the displayed form of the field, whatever its type; other values
        // are compared in the field's own type.
        if (auto* t = std::get_if<std::string>(&want.storage())) {
            if (have.IsNull()) return false;
            return internal::DisplayText(have, def.type) == *t;
        }
        return !have.IsNull() && CompareValues(have, def.type, want, def.type) == 0;
    };
    // Searches the view from the top, not from the cursor: hidden rows are not found, and the
    // first match in view order wins. Without a match the cursor stays.
    for (size_t i = 0; i < d.view.size(); ++i) {
        const Row& r = d.data.rows[d.view[i]];
        bool all = true;
        for (size_t k = 0; k < fs.size() && all; ++k)
            all = equal(r.cur[fs[k]].ToValue(), d.data.defs[fs[k]], values[k]);
        if (all) {
            MoveTo(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

bool Dataset::Locate(std::string_view fieldName, std::string_view text) {
    return Locate(fieldName, std::vector<Value>{Value::Text(std::string(text))});
}

void Dataset::AddListener(DatasetListener* l) {
    // Null and a listener already present are ignored, so adding one twice does not double its
    // notices.
    if (l && std::find(d_->listeners.begin(), d_->listeners.end(), l) == d_->listeners.end())
        d_->listeners.push_back(l);
}

// Does nothing for a listener that was not added.
void Dataset::RemoveListener(DatasetListener* l) { std::erase(d_->listeners, l); }

}  // namespace korvane::dataset
