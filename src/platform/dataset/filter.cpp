// The filter language: comparisons, LIKE, IN, IS NULL, AND, OR, NOT and parentheses.

#include "platform/dataset/dataset_internal.h"

namespace korvane::dataset::internal {

namespace {

// Turns a filter text into a tree of conditions and tests rows against it. CompileFilter runs
// Parser, which reads one token ahead and descends from OR through AND and NOT to single
// predicates, resolving field names to column indexes and literals to cells on the way.
// FilterMatches then hands the tree to Eval, which walks it once per row and changes nothing in
// it. Errors of syntax and unknown names are thrown while parsing, so evaluation works on a
// complete tree. Field indexes are fixed at compile time, so rows must have the column order of
// the definitions given then.
enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

// One side of a predicate or one item of an IN list. For a field, value and cell stay null and the
// row supplies the data. The type travels beside the cell because a cell records only its kind of
// storage, while CompareCells and DisplayText need the field type as well.
struct Operand {
    int field = -1;  // bound field, or -1 for a literal
    std::string name;
    size_t pos = 0;
    Value value;
    Cell cell;  // the literal as stored
    FieldType type = FieldType::String;
};

// One struct serves all kinds, and the kind decides which members count. Or and And have two or
// more kids, Not exactly one. Cmp uses op, lhs and rhs; Like uses lhs, rhs and negate; IsNull uses
// lhs and negate; In uses lhs, list and negate. Each node owns its kids.
struct Node {
    enum Kind { Or, And, Not, Cmp, Like, IsNull, In } kind = Cmp;
    Op op = Op::Eq;
    bool negate = false;
    std::vector<std::unique_ptr<Node>> kids;
    Operand lhs, rhs;
    std::vector<Operand> list;
};

std::unique_ptr<Node> NewNode(Node::Kind k) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    return n;
}

struct Token {
    enum Kind { End, Ident, Text, Number, Symbol, LParen, RParen, Comma } kind = End;
    std::string text;
    size_t pos = 0;  // 1-based
};

// Bytes from 0x80 up count as letters, so a UTF-8 field name can be written without brackets.
bool IsIdentStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
// The full stop belongs to the name, so a.b is one identifier and not two.
bool IsIdentChar(unsigned char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '.';
}
bool IsDigitC(char c) { return c >= '0' && c <= '9'; }

// Bounds the recursion of the parser, and with it the depth of the tree that Eval later walks.
// Parentheses and NOT count together: 200 nested levels pass, 201 fail.
constexpr int kMaxDepth = 200;

// Recursive descent with one token of lookahead: tok_ is always the next token not yet consumed,
// and each parse method returns with tok_ just past what it read. The text and the definitions are
// only borrowed, so both must outlive the parser; the nodes it returns hold their own copies.
class Parser {
public:
    Parser(std::string_view text, const std::vector<FieldDef>* defs) : s_(text), defs_(defs) { Advance(); }

    std::unique_ptr<Node> Parse() {
        auto n = ParseOr(0);
        // Without this test a valid beginning would hide a faulty rest: "a = 1 b = 2" stops after
        // the first comparison and fails at position 7.
        if (tok_.kind != Token::End) Fail(tok_.pos, "unexpected '" + tok_.text + "'");
        return n;
    }

private:
    [[noreturn]] void Fail(size_t pos, const std::string& what) const {
        throw DatasetError("filter '" + std::string(s_) + "': " + what + " at position " +
                           std::to_string(pos));
    }

    // The keyword must be given in lower case, as only the token is lowered. A quoted 'and' is a
    // Text token and so does not match.
    bool IsKeyword(const char* kw) const { return tok_.kind == Token::Ident && Lower(tok_.text) == kw; }

    void Advance() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
        tok_ = Token{};
        tok_.pos = i_ + 1;
        if (i_ >= s_.size()) return;
        const char c = s_[i_];
        if (c == '\'') {
            std::string t;
            size_t start = i_++;
            for (;;) {
                if (i_ >= s_.size()) Fail(start + 1, "unterminated text");
                if (s_[i_] == '\'') {
                    // A doubled quote stands for one quote inside the text: 'it''s' gives it's. A
                    // single one ends it.
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
                        t += '\'';
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    break;
                }
                t += s_[i_++];
            }
            tok_.kind = Token::Text;
            tok_.text = std::move(t);
        } else if (c == '[') {
            // The name runs to the first ], with no escape for that character, and is taken as it
            // stands, spaces included.
            size_t end = s_.find(']', i_);
            if (end == std::string_view::npos) Fail(i_ + 1, "unterminated field name");
            tok_.kind = Token::Ident;
            tok_.text = std::string(s_.substr(i_ + 1, end - i_ - 1));
            if (tok_.text.empty()) Fail(i_ + 1, "empty field name");
            bracketed_ = true;
            i_ = end + 1;
            return;
        } else if (IsDigitC(c) || (c == '.' && i_ + 1 < s_.size() && IsDigitC(s_[i_ + 1]))) {
            size_t start = i_;
            while (i_ < s_.size() && IsDigitC(s_[i_])) ++i_;
            if (i_ < s_.size() && s_[i_] == '.') {
                ++i_;
                while (i_ < s_.size() && IsDigitC(s_[i_])) ++i_;
            }
            if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
                size_t k = i_ + 1;
                if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
                // The exponent is taken only when a digit follows. Otherwise i_ stays on the e,
                // and the check below rejects it: "1e+" fails at the e.
                if (k < s_.size() && IsDigitC(s_[k])) {
                    i_ = k;
                    while (i_ < s_.size() && IsDigitC(s_[i_])) ++i_;
                }
            }
            if (i_ < s_.size() && IsIdentStart(static_cast<unsigned char>(s_[i_])))
                Fail(i_ + 1, "unexpected character '" + std::string(1, s_[i_]) + "' after a number");
            tok_.kind = Token::Number;
            tok_.text = std::string(s_.substr(start, i_ - start));
        } else if (IsIdentStart(static_cast<unsigned char>(c))) {
            size_t start = i_;
            while (i_ < s_.size() && IsIdentChar(static_cast<unsigned char>(s_[i_]))) ++i_;
            tok_.kind = Token::Ident;
            tok_.text = std::string(s_.substr(start, i_ - start));
        } else if (c == '(' || c == ')' || c == ',') {
            tok_.kind = c == '(' ? Token::LParen : c == ')' ? Token::RParen : Token::Comma;
            tok_.text = std::string(1, c);
            ++i_;
        } else if (c == '=' || c == '<' || c == '>' || c == '!' || c == '-') {
            std::string op(1, c);
            ++i_;
            // Joins two-character operators. This also lets == through as a token, which
            // ParsePredicate then rejects because its table has no such operator.
            if (i_ < s_.size() && (s_[i_] == '=' || (c == '<' && s_[i_] == '>'))) op += s_[i_++];
            if (op == "!" || op == "-=") Fail(tok_.pos, "unexpected '" + op + "'");
            tok_.kind = Token::Symbol;
            tok_.text = op;
        } else {
            Fail(tok_.pos, "unexpected character '" + std::string(1, c) + "'");
        }
        bracketed_ = false;
    }

    // OR binds loosest. A single operand is returned without a wrapper, and a chain becomes one
    // node with many kids, so "a = 1 or b = 2 or c = 3" adds one level to the tree and uses none
    // of the depth limit.
    std::unique_ptr<Node> ParseOr(int depth) {
        auto left = ParseAnd(depth);
        if (!IsKeyword("or")) return left;
        auto n = NewNode(Node::Or);
        n->kids.push_back(std::move(left));
        while (IsKeyword("or")) {
            Advance();
            n->kids.push_back(ParseAnd(depth));
        }
        return n;
    }

    std::unique_ptr<Node> ParseAnd(int depth) {
        auto left = ParseUnary(depth);
        if (!IsKeyword("and")) return left;
        auto n = NewNode(Node::And);
        n->kids.push_back(std::move(left));
        while (IsKeyword("and")) {
            Advance();
            n->kids.push_back(ParseUnary(depth));
        }
        return n;
    }

    std::unique_ptr<Node> ParseUnary(int depth) {
        if (depth > kMaxDepth) Fail(tok_.pos, "expression nested too deeply");
        // NOT covers only the next unary, so "not a = 1 and b = 2" means (not a = 1) and b = 2.
        // The bracket test lets a field called [not] begin a comparison.
        if (IsKeyword("not") && !bracketed_) {
            Advance();
            auto n = NewNode(Node::Not);
            n->kids.push_back(ParseUnary(depth + 1));
            return n;
        }
        // Parentheses group conditions, not values: "(a) = 1" fails at the closing one, where a
        // comparison was expected.
        if (tok_.kind == Token::LParen) {
            size_t open = tok_.pos;
            Advance();
            auto n = ParseOr(depth + 1);
            if (tok_.kind != Token::RParen)
                Fail(tok_.pos, "')' expected to close '(' at position " + std::to_string(open));
            Advance();
            return n;
        }
        return ParsePredicate();
    }

    Operand ParseOperand() {
        Operand o;
        o.pos = tok_.pos;
        if (tok_.kind == Token::Text) {
            o.value = Value::Text(tok_.text);
            o.type = FieldType::String;
        } else if (tok_.kind == Token::Number || (tok_.kind == Token::Symbol && tok_.text == "-")) {
            std::string num;
            if (tok_.kind == Token::Symbol) {
                Advance();
                if (tok_.kind != Token::Number) Fail(tok_.pos, "a number was expected after '-'");
                num = "-";
            }
            // The sign is joined to the digits before parsing, so -5 is one literal. There is no
            // other arithmetic. Integers are tried first, which keeps whole numbers out of
            // floating point: 12 becomes LargeInt, 1.5 Float.
            num += tok_.text;
            std::int64_t i;
            double d;
            if (ParseInt(num, i)) {
                o.value = Value::Int(i);
                o.type = FieldType::LargeInt;
            } else if (ParseDouble(num, d)) {
                o.value = Value::Float(d);
                o.type = FieldType::Float;
            } else {
                Fail(o.pos, "bad number '" + num + "'");
            }
        } else if (tok_.kind == Token::Ident && !bracketed_ && (IsKeyword("true") || IsKeyword("false"))) {
            o.value = Value::Bool(IsKeyword("true"));
            o.type = FieldType::Boolean;
        } else if (tok_.kind == Token::Ident && !bracketed_ && IsKeyword("null")) {
            o.type = FieldType::String;  // a null literal
        } else if (tok_.kind == Token::Ident) {
            static const char* reserved[] = {"and", "or", "not", "like", "is", "in"};
            if (!bracketed_)
                for (const char* r : reserved)
                    if (IsKeyword(r))
                        Fail(tok_.pos, "a value or field name was expected, not '" + tok_.text + "'");
            o.name = tok_.text;
            if (defs_) {
                std::string l = Lower(o.name);
                // Names match whatever their case, and the first matching definition wins.
                for (size_t k = 0; k < defs_->size(); ++k)
                    if (Lower((*defs_)[k].name) == l) {
                        o.field = static_cast<int>(k);
                        o.type = (*defs_)[k].type;
                        break;
                    }
                if (o.field < 0) Fail(o.pos, "unknown field '" + o.name + "'");
            } else {
                // Any index from 0 up marks the operand as a field. Without definitions it is only
                // a placeholder, so such a filter serves to check syntax; evaluating it would read
                // column 0 for every name.
                o.field = 0;  // checked when the filter is bound to fields
            }
        } else {
            Fail(tok_.pos, tok_.kind == Token::End
                               ? "a value or field name was expected at the end"
                               : "a value or field name was expected, not '" + tok_.text + "'");
        }
        Advance();
        // Literals are converted once here, so that Eval can compare them with stored cells
        // without converting them again for each row.
        o.cell = Cell::FromValue(o.value);
        return o;
    }

    std::unique_ptr<Node> ParsePredicate() {
        auto n = NewNode(Node::Cmp);
        n->lhs = ParseOperand();
        bool negate = false;
        size_t notPos = tok_.pos;
        if (IsKeyword("not")) {
            negate = true;
            Advance();
            // Only LIKE and IN carry a NOT in front of them, so the negation cannot get lost in
            // the comparison or IS branches below.
            if (!IsKeyword("like") && !IsKeyword("in")) Fail(notPos, "LIKE or IN expected after NOT");
        }
        if (tok_.kind == Token::Symbol) {
            static const std::pair<const char*, Op> ops[] = {{"=", Op::Eq}, {"<>", Op::Ne}, {"!=", Op::Ne},
                                                             {"<", Op::Lt}, {">", Op::Gt},  {"<=", Op::Le},
                                                             {">=", Op::Ge}};
            bool found = false;
            for (auto& [t, op] : ops)
                if (tok_.text == t) {
                    n->op = op;
                    found = true;
                }
            if (!found) Fail(tok_.pos, "unexpected '" + tok_.text + "'");
            Advance();
            n->rhs = ParseOperand();
        } else if (IsKeyword("like")) {
            n->kind = Node::Like;
            n->negate = negate;
            Advance();
            n->rhs = ParseOperand();
        } else if (IsKeyword("in")) {
            n->kind = Node::In;
            n->negate = negate;
            Advance();
            if (tok_.kind != Token::LParen) Fail(tok_.pos, "'(' expected after IN");
            Advance();
            for (;;) {
                // Reading an operand first means that an empty list and a trailing comma are
                // errors. Items may be fields as well as literals.
                n->list.push_back(ParseOperand());
                if (tok_.kind == Token::Comma) {
                    Advance();
                    continue;
                }
                if (tok_.kind != Token::RParen) Fail(tok_.pos, "',' or ')' expected in the IN list");
                Advance();
                break;
            }
        } else if (IsKeyword("is")) {
            n->kind = Node::IsNull;
            Advance();
            if (IsKeyword("not")) {
                n->negate = true;
                Advance();
            }
            if (!IsKeyword("null")) Fail(tok_.pos, "NULL expected after IS");
            Advance();
        } else {
            // A field alone is no condition, not even a boolean one: it has to be written as
            // "Active = true".
            Fail(tok_.pos, tok_.kind == Token::End ? "a comparison was expected at the end"
                                                   : "a comparison was expected, not '" + tok_.text + "'");
        }
        return n;
    }

    std::string_view s_;
    const std::vector<FieldDef>* defs_;
    size_t i_ = 0;
    Token tok_;
    // Whether the current identifier came from brackets. ParseUnary and ParseOperand consult it so
    // that [not] and [null] can name fields.
    bool bracketed_ = false;
};

// LIKE: % any run, _ one character (UTF-8); case-sensitive. Iterative, so no pattern can make
// it recurse or take exponential time.
bool LikeMatch(std::string_view s, std::string_view p) {
    auto charLen = [](std::string_view x, size_t i) -> size_t {
        auto b = static_cast<unsigned char>(x[i]);
        // The lead byte gives the length: 0xE4 starts a character of three bytes. A stray
        // continuation byte counts as one, and the cut to the remaining bytes keeps a truncated
        // character from running past the end.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        return std::min(n, x.size() - i);
    };
    size_t si = 0, pi = 0, starP = std::string_view::npos, starS = 0;
    while (si < s.size()) {
        // Tested before plain equality, so a % in the text cannot use up the wildcard. starP marks
        // the pattern just after the latest %, starS the text position where its run currently
        // ends.
        if (pi < p.size() && p[pi] == '%') {
            starP = ++pi;
            starS = si;
        } else if (pi < p.size() && p[pi] == '_') {
            si += charLen(s, si);
            ++pi;
        } else if (pi < p.size() && p[pi] == s[si]) {
            ++si;
            ++pi;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the latest % takes one more character and matching resumes behind it.
            // With "abcbd" and "%bd", the b at index 1 matches but c is not d, so the run grows
            // until the b at index 3 fits. Earlier wildcards need no retry, which limits the work
            // to about the product of both lengths.
            starS += charLen(s, starS);
            si = starS;
            pi = starP;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '%') ++pi;
    // The text is used up, so only a pattern without remainder matches: "abc" fits "abc%" but not
    // "abc_".
    return pi == p.size();
}

}  // namespace

class Filter {
public:
    std::unique_ptr<Node> root;
};

namespace {

// The index is not checked against the row, which must have a cell for every field the filter was
// bound to.
const Cell& ValueOf(const Operand& o, const RowCells& row) { return o.field >= 0 ? row[o.field] : o.cell; }

// Logic has two values, with no unknown as in SQL: for a null a, "a < 5" is false and "not a < 5"
// is true. OR and AND stop at the first kid that decides the result.
bool Eval(const Node& n, const RowCells& row) {
    switch (n.kind) {
        case Node::Or:
            for (auto& k : n.kids)
                if (Eval(*k, row)) return true;
            return false;
        case Node::And:
            for (auto& k : n.kids)
                if (!Eval(*k, row)) return false;
            return true;
        case Node::Not:
            return !Eval(*n.kids[0], row);
        case Node::Cmp: {
            const Cell& l = ValueOf(n.lhs, row);
            const Cell& r = ValueOf(n.rhs, row);
            // Nulls are settled before CompareCells, which sorts null first and would make null <
            // 3 true. Here that is false, null <> 3 is true, and "a = null" acts like "a is null".
            if (l.IsNull() || r.IsNull()) {
                // Null (the empty text) equals only null; it is neither less nor greater.
                const bool both = l.IsNull() && r.IsNull();
                return n.op == Op::Ne ? !both
                                      : (both && (n.op == Op::Eq || n.op == Op::Le || n.op == Op::Ge));
            }
            int c = CompareCells(l, n.lhs.type, r, n.rhs.type);
            switch (n.op) {
                case Op::Eq:
                    return c == 0;
                case Op::Ne:
                    return c != 0;
                case Op::Lt:
                    return c < 0;
                case Op::Gt:
                    return c > 0;
                case Op::Le:
                    return c <= 0;
                case Op::Ge:
                    return c >= 0;
            }
            return false;
        }
        case Node::Like: {
            const Cell& l = ValueOf(n.lhs, row);
            const Cell& r = ValueOf(n.rhs, row);
            bool m;
            // Text cells are matched in place without a copy, a null reading as "", so null LIKE
            // '%' holds. If either side is something else, both go through their display text, and
            // an integer 15 matches '1%'.
            if ((l.IsText() || l.IsNull()) && (r.IsText() || r.IsNull()))
                m = LikeMatch(l.Text(), r.Text());
            else
                m = LikeMatch(DisplayText(l.ToValue(), n.lhs.type), DisplayText(r.ToValue(), n.rhs.type));
            return m != n.negate;
        }
        case Node::IsNull:
            return ValueOf(n.lhs, row).IsNull() != n.negate;
        case Node::In: {
            const Cell& l = ValueOf(n.lhs, row);
            bool any = false;
            // Nulls get no special treatment here: CompareCells finds a null equal to a null item,
            // and 5 NOT IN (1, null) is true, unlike in SQL.
            for (const Operand& o : n.list)
                if (CompareCells(l, n.lhs.type, ValueOf(o, row), o.type) == 0) {
                    any = true;
                    break;
                }
            return any != n.negate;
        }
    }
    return false;
}

}  // namespace

std::shared_ptr<const Filter> CompileFilter(std::string_view text, const std::vector<FieldDef>* defs) {
    // A blank text means no filter and is not an error. Callers must test for null before
    // FilterMatches, which takes a reference.
    if (Trim(text).empty()) return nullptr;
    auto f = std::make_shared<Filter>();
    f->root = Parser(text, defs).Parse();
    return f;
}

bool FilterMatches(const Filter& f, const RowCells& row) { return Eval(*f.root, row); }

}  // namespace korvane::dataset::internal
