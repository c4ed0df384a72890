/*
 * Parses filter or aggregate expression text into a tree of TExprNode, binds field names to column
 * indexes, and evaluates the tree for one row or for one group. TParser is a recursive-descent
 * parser that reads one token ahead. In aggregate mode it accepts fields and text only inside SUM,
 * COUNT, MIN, MAX and AVG, and it records each call in Calls under a normalised Key. The
 * constructor then links each call to its argument subtree. Bind must run before row evaluation,
 * or field nodes throw "not bound". Eval is the shared walker: a leaf callback supplies field
 * values for a row or aggregate results for a group, and LinearForm reduces sums and differences
 * of calls into per-call signs.
 */
#include "storage/Expressions.h"

#include "storage/RowStore.h"

#include <algorithm>
#include <cctype>
#include <cmath>

enum class TExprKind { ekConst, ekField, ekNeg, ekNot, ekBinary, ekIsNull, ekAgg };
enum class TExprOp { opAdd, opSub, opMul, opDiv, opEq, opNe, opLt, opLe, opGt, opGe, opAnd, opOr };

// One node type serves every kind. Constant is used by ekConst, Name and Field by ekField, A by
// the unary kinds, A and B by ekBinary, and Func, CallIndex and A by ekAgg, where A is null for
// COUNT(*).
struct TExprNode {
    TExprKind Kind = TExprKind::ekConst;
    TExprOp Op = TExprOp::opAdd;
    TValue Constant;
    std::string Name; // field name as written
    int Field = -1;
    bool Negate = false; // IS NOT NULL
    TAggFunc Func = TAggFunc::afSum;
    size_t CallIndex = 0;
    // Chains such as a+b+c are built in a loop without deeper parse recursion, so Height rather
    // than the depth guard is what limits them.
    int Height = 1; // bounds the recursion of evaluation and destruction
    std::unique_ptr<TExprNode> A, B;
};

namespace {

// kMaxDepth limits how many guarded parse calls can be active at once. kMaxHeight limits the
// height of the finished tree.
constexpr int kMaxDepth = 200;
constexpr int kMaxHeight = 2000;

struct TToken {
    enum Kind { tkEnd, tkNumber, tkString, tkIdent, tkSymbol } Kind = tkEnd;
    std::string Text;
    size_t Pos = 0;
};

class TParser {
public:
    // Reading the first token here means FTok always holds the current lookahead. FText is a
    // reference, so the text must outlive the parser.
    TParser(const std::string& text, TExpression::TMode mode) : FText(text), FMode(mode) { Next(); }

    std::unique_ptr<TExprNode> ParseAll() {
        // In filter mode the top level allows logic and comparisons. In aggregate mode it allows
        // only arithmetic. Any leftover token, as in "a b", fails.
        auto n = FMode == TExpression::emFilter ? ParseOr() : ParseAdd();
        if (FTok.Kind != TToken::tkEnd) Fail("unexpected '" + FTok.Text + "'");
        return n;
    }

    std::vector<TExpression::TAggCall> Calls;

private:
    const std::string& FText;
    TExpression::TMode FMode;
    size_t FPos = 0;
    TToken FTok;
    int FDepth = 0;
    bool FInAgg = false;

    // The reported position is 1-based and points at the start of the current token.
    [[noreturn]] void Fail(const std::string& what) {
        throw EExpressionError("Invalid expression \"" + FText + "\": " + what + " at position " +
                               std::to_string(FTok.Pos + 1));
    }

    void Next() {
        while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos])))
            ++FPos;
        FTok = TToken{};
        FTok.Pos = FPos;
        if (FPos >= FText.size()) return;
        char c = FText[FPos];
        // A number starts with a digit, or with '.' followed by a digit, so ".5" is a number but a
        // lone '.' is an unexpected character. Digits and dots are taken greedily.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && FPos + 1 < FText.size() &&
             std::isdigit(static_cast<unsigned char>(FText[FPos + 1])))) {
            size_t s = FPos;
            while (FPos < FText.size() &&
                   (std::isdigit(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '.'))
                ++FPos;
            // The exponent is consumed only when a digit follows, optionally after a sign. So
            // "1e+5" is one number, while "2e" is the number 2 followed by the identifier "e".
            if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
                size_t e = FPos + 1;
                if (e < FText.size() && (FText[e] == '+' || FText[e] == '-')) ++e;
                if (e < FText.size() && std::isdigit(static_cast<unsigned char>(FText[e]))) {
                    FPos = e;
                    while (FPos < FText.size() &&
                           std::isdigit(static_cast<unsigned char>(FText[FPos])))
                        ++FPos;
                }
            }
            FTok.Kind = TToken::tkNumber;
            FTok.Text = FText.substr(s, FPos - s);
            return;
        }
        // Either quote character opens a string, and the same character closes it. A doubled quote
        // inside stands for one quote: 'it''s' gives it's.
        if (c == '\'' || c == '"') {
            ++FPos;
            std::string s;
            for (;;) {
                if (FPos >= FText.size()) Fail("unterminated string");
                if (FText[FPos] == c) {
                    if (FPos + 1 < FText.size() && FText[FPos + 1] == c) {
                        s += c;
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                s += FText[FPos++];
            }
            FTok.Kind = TToken::tkString;
            FTok.Text = std::move(s);
            return;
        }
        // Bracketed names may contain spaces and any character except ']'. The text between the
        // brackets is taken verbatim.
        if (c == '[') {
            size_t e = FText.find(']', FPos);
            if (e == std::string::npos) Fail("missing ']'");
            FTok.Kind = TToken::tkIdent;
            FTok.Text = FText.substr(FPos + 1, e - FPos - 1);
            FPos = e + 1;
            return;
        }
        // Bytes of 0x80 and above count as letters, so UTF-8 names such as "Año" read as a single
        // word.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
            static_cast<unsigned char>(c) >= 0x80) {
            size_t s = FPos;
            while (FPos < FText.size() &&
                   (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_' ||
                    static_cast<unsigned char>(FText[FPos]) >= 0x80))
                ++FPos;
            FTok.Kind = TToken::tkIdent;
            FTok.Text = FText.substr(s, FPos - s);
            return;
        }
        // Two-character operators are tried first so that "<=" is not split into '<' and '='. A
        // lone '!' is not accepted.
        static const char* two[] = {"<>", "<=", ">=", "!="};
        for (const char* t : two)
            if (FText.compare(FPos, 2, t) == 0) {
                FTok.Kind = TToken::tkSymbol;
                FTok.Text = t;
                FPos += 2;
                return;
            }
        if (std::string("()+-*/=<>,").find(c) != std::string::npos) {
            FTok.Kind = TToken::tkSymbol;
            FTok.Text = std::string(1, c);
            ++FPos;
            return;
        }
        Fail(std::string("unexpected character '") + c + "'");
    }

    bool IsSym(const char* s) const { return FTok.Kind == TToken::tkSymbol && FTok.Text == s; }
    bool IsWord(const char* s) const {
        return FTok.Kind == TToken::tkIdent && dsutil::SameText(FTok.Text, s);
    }
    void Expect(const char* s) {
        if (!IsSym(s)) Fail(std::string("'") + s + "' expected");
        Next();
    }

    // This RAII guard decrements the depth even when Fail throws. Nesting through '(', NOT or a
    // unary sign always passes through at least one guarded call.
    struct TDepth {
        TParser& P;
        explicit TDepth(TParser& p) : P(p) {
            if (++P.FDepth > kMaxDepth) P.Fail("expression nested too deeply");
        }
        ~TDepth() { --P.FDepth; }
    };

    std::unique_ptr<TExprNode> Binary(TExprOp op, std::unique_ptr<TExprNode> a,
                                      std::unique_ptr<TExprNode> b) {
        // The check runs before the node is built, so no tree grows past kMaxHeight. A chain of
        // 1999 '+' operators is accepted, and the 2000th fails.
        if (std::max(a->Height, b->Height) >= kMaxHeight) Fail("expression too long");
        auto n = std::make_unique<TExprNode>();
        n->Height = std::max(a->Height, b->Height) + 1;
        n->Kind = TExprKind::ekBinary;
        n->Op = op;
        n->A = std::move(a);
        n->B = std::move(b);
        return n;
    }

    // Precedence, from loosest to tightest, is OR, AND, NOT, comparison, '+' and '-', '*' and '/',
    // unary sign, primary. The loops make each binary operator left-associative, so a-b-c means
    // (a-b)-c.
    std::unique_ptr<TExprNode> ParseOr() {
        TDepth d(*this);
        auto n = ParseAnd();
        while (IsWord("OR")) {
            Next();
            n = Binary(TExprOp::opOr, std::move(n), ParseAnd());
        }
        return n;
    }
    std::unique_ptr<TExprNode> ParseAnd() {
        auto n = ParseNot();
        while (IsWord("AND")) {
            Next();
            n = Binary(TExprOp::opAnd, std::move(n), ParseNot());
        }
        return n;
    }
    std::unique_ptr<TExprNode> ParseNot() {
        TDepth d(*this);
        // NOT recurses, so "NOT NOT x" is accepted. It binds looser than comparison, so "NOT a =
        // b" means NOT (a = b).
        if (IsWord("NOT")) {
            Next();
            auto n = std::make_unique<TExprNode>();
            n->Kind = TExprKind::ekNot;
            n->A = ParseNot();
            n->Height = n->A->Height + 1;
            return n;
        }
        return ParseCompare();
    }
    // At most one comparison is allowed because there is no loop. In "a < b < c" the second '<' is
    // left over and fails. IS [NOT] NULL applies to the whole additive expression before it.
    std::unique_ptr<TExprNode> ParseCompare() {
        auto n = ParseAdd();
        if (IsWord("IS")) {
            Next();
            auto r = std::make_unique<TExprNode>();
            r->Kind = TExprKind::ekIsNull;
            if (IsWord("NOT")) {
                r->Negate = true;
                Next();
            }
            if (!IsWord("NULL")) Fail("NULL expected");
            Next();
            r->Height = n->Height + 1;
            r->A = std::move(n);
            return r;
        }
        static const std::pair<const char*, TExprOp> ops[] = {
            {"=", TExprOp::opEq}, {"<>", TExprOp::opNe}, {"!=", TExprOp::opNe},
            {"<", TExprOp::opLt}, {"<=", TExprOp::opLe}, {">", TExprOp::opGt},
            {">=", TExprOp::opGe}};
        for (const auto& [s, op] : ops)
            if (IsSym(s)) {
                Next();
                return Binary(op, std::move(n), ParseAdd());
            }
        return n;
    }
    std::unique_ptr<TExprNode> ParseAdd() {
        TDepth d(*this);
        auto n = ParseMul();
        while (IsSym("+") || IsSym("-")) {
            TExprOp op = IsSym("+") ? TExprOp::opAdd : TExprOp::opSub;
            Next();
            n = Binary(op, std::move(n), ParseMul());
        }
        return n;
    }
    std::unique_ptr<TExprNode> ParseMul() {
        auto n = ParseUnary();
        while (IsSym("*") || IsSym("/")) {
            TExprOp op = IsSym("*") ? TExprOp::opMul : TExprOp::opDiv;
            Next();
            n = Binary(op, std::move(n), ParseUnary());
        }
        return n;
    }
    std::unique_ptr<TExprNode> ParseUnary() {
        TDepth d(*this);
        // A unary plus creates no node. "--x" becomes two ekNeg nodes.
        if (IsSym("-") || IsSym("+")) {
            bool neg = IsSym("-");
            Next();
            auto a = ParseUnary();
            if (!neg) return a;
            auto n = std::make_unique<TExprNode>();
            n->Kind = TExprKind::ekNeg;
            n->Height = a->Height + 1;
            n->A = std::move(a);
            return n;
        }
        return ParsePrimary();
    }
    std::unique_ptr<TExprNode> ParsePrimary() {
        auto n = std::make_unique<TExprNode>();
        if (FTok.Kind == TToken::tkNumber) {
            int64_t i = 0;
            double f = 0;
            // Integer parsing is tried first, so integer literals keep integer arithmetic in
            // Arith.
            if (dsutil::ParseInt64(FTok.Text, i))
                n->Constant = TValue(static_cast<long long>(i));
            else if (dsutil::ParseDouble(FTok.Text, f))
                n->Constant = TValue(f);
            else
                Fail("bad number '" + FTok.Text + "'");
            Next();
            return n;
        }
        if (FTok.Kind == TToken::tkString) {
            // In aggregate mode "SUM(x) + 1" is accepted, but "x + 1" and a bare 'text' are
            // rejected.
            if (FMode == TExpression::emAggregate && !FInAgg) Fail("text outside an aggregate");
            n->Constant = TValue(FTok.Text);
            Next();
            return n;
        }
        if (IsSym("(")) {
            Next();
            // Inside parentheses the full grammar, with logic and comparisons, applies only in
            // filter mode or inside an aggregate argument. At the aggregate top level, parentheses
            // hold arithmetic only.
            auto inner = FMode == TExpression::emFilter || FInAgg ? ParseOr() : ParseAdd();
            Expect(")");
            return inner;
        }
        if (FTok.Kind == TToken::tkIdent) {
            std::string name = FTok.Text;
            size_t namePos = FTok.Pos;
            Next();
            // An identifier directly followed by '(' is always treated as a call, whatever its
            // name.
            if (IsSym("(")) return ParseCall(name, namePos);
            // NULL, TRUE and FALSE are matched case-insensitively before a word is taken as a
            // field. The NULL literal is a node left with its default Constant.
            if (dsutil::SameText(name, "NULL")) return n;
            if (dsutil::SameText(name, "TRUE") || dsutil::SameText(name, "FALSE")) {
                n->Constant = TValue(dsutil::SameText(name, "TRUE"));
                return n;
            }
            if (FMode == TExpression::emAggregate && !FInAgg)
                Fail("field '" + name + "' outside an aggregate function");
            n->Kind = TExprKind::ekField;
            n->Name = name;
            return n;
        }
        Fail(FTok.Kind == TToken::tkEnd ? "unexpected end" : "unexpected '" + FTok.Text + "'");
    }
    // Nested aggregates are rejected through FInAgg. The Key combines the function's enum value
    // with the argument text, which has its whitespace removed and its case folded. So "Sum( Price
    // )" and "SUM(price)" share a key, and COUNT(*) gets "*" as its argument part.
    std::unique_ptr<TExprNode> ParseCall(const std::string& name, size_t namePos) {
        static const std::pair<const char*, TAggFunc> funcs[] = {{"SUM", TAggFunc::afSum},
                                                                 {"COUNT", TAggFunc::afCount},
                                                                 {"MIN", TAggFunc::afMin},
                                                                 {"MAX", TAggFunc::afMax},
                                                                 {"AVG", TAggFunc::afAvg}};
        const TAggFunc* func = nullptr;
        for (const auto& f : funcs)
            if (dsutil::SameText(name, f.first)) func = &f.second;
        if (!func) Fail("unknown function '" + name + "'");
        if (FMode != TExpression::emAggregate || FInAgg)
            Fail("aggregate '" + name + "' not allowed here");
        Next(); // "("
        auto n = std::make_unique<TExprNode>();
        n->Kind = TExprKind::ekAgg;
        n->Func = *func;
        size_t argStart = FTok.Pos;
        if (*func == TAggFunc::afCount && IsSym("*")) {
            Next();
        } else {
            // While the argument is parsed, FInAgg allows fields and text and lets parentheses use
            // ParseOr. It is cleared again afterwards.
            FInAgg = true;
            n->A = ParseOr();
            n->Height = n->A->Height + 1;
            FInAgg = false;
        }
        // argEnd is the position of the ')' token. Any space before it is dropped by the key loop
        // below.
        size_t argEnd = FTok.Pos;
        Expect(")");
        TExpression::TAggCall call;
        call.Func = *func;
        std::string arg = n->A ? FText.substr(argStart, argEnd - argStart) : "*";
        std::string key;
        for (char c : arg)
            if (!std::isspace(static_cast<unsigned char>(c))) key += c;
        call.Key = std::to_string(static_cast<int>(*func)) + ":" + dsutil::FoldCase(key);
        // CallIndex is the node's only link to its Calls entry. Each call, including a repeated
        // one, gets its own entry.
        n->CallIndex = Calls.size();
        Calls.push_back(std::move(call));
        (void)namePos;
        return n;
    }
};

// Names match case-insensitively and the first match wins. A missing field, or a field of type
// ftDataSet, throws. Recursing into A and B also binds the fields inside aggregate arguments.
void BindNode(TExprNode* n, const std::vector<TFieldDef>& defs) {
    if (!n) return;
    if (n->Kind == TExprKind::ekField) {
        n->Field = -1;
        for (size_t i = 0; i < defs.size(); ++i)
            if (dsutil::SameText(defs[i].Name, n->Name)) {
                n->Field = static_cast<int>(i);
                break;
            }
        if (n->Field < 0) throw EExpressionError("Field '" + n->Name + "' not found");
        if (defs[static_cast<size_t>(n->Field)].DataType == TFieldType::ftDataSet)
            throw EExpressionError("Field '" + n->Name + "' cannot be used in an expression");
    }
    BindNode(n->A.get(), defs);
    BindNode(n->B.get(), defs);
}

void CollectAggNodes(TExprNode* n, std::vector<TExprNode*>& out) {
    if (!n) return;
    if (n->Kind == TExprKind::ekAgg) out.push_back(n);
    CollectAggNodes(n->A.get(), out);
    CollectAggNodes(n->B.get(), out);
}

// Comparison: numbers as numbers, otherwise text; -2 when either is null.
int Compare(const TValue& a, const TValue& b) {
    // -2 is a sentinel that callers turn into a null result. Two strings compare byte by byte,
    // which is case-sensitive.
    if (a.IsNull() || b.IsNull()) return -2;
    if (a.IsString() && b.IsString()) {
        int c = a.AsString().compare(b.AsString());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    double x, y;
    // A string compared with a number is parsed as a number when possible, so '10' against 9 gives
    // 1.
    if (a.IsString()) {
        if (!dsutil::ParseDouble(a.AsString(), x)) {
            int c = a.AsString().compare(b.AsString());
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
    } else {
        x = a.AsFloat();
    }
    if (b.IsString()) {
        if (!dsutil::ParseDouble(b.AsString(), y)) {
            int c = a.AsString().compare(b.AsString());
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
    } else {
        y = b.AsFloat();
    }
    // Two integers are compared as int64, so values above 2^53 are not rounded the way doubles
    // would be.
    if (a.IsInteger() && b.IsInteger()) {
        int64_t i = a.AsInteger(), j = b.AsInteger();
        return i < j ? -1 : i > j ? 1 : 0;
    }
    return x < y ? -1 : x > y ? 1 : 0;
}

TValue Arith(TExprOp op, const TValue& a, const TValue& b) {
    // For '+' and '-' a null operand is skipped: null + 5 = 5, null - 5 = -5, 5 - null = 5. For
    // '*' and '/' any null gives null.
    if (op == TExprOp::opAdd || op == TExprOp::opSub) {
        if (a.IsNull() && b.IsNull()) return {};
        if (b.IsNull()) return a;
        if (a.IsNull()) {
            if (op == TExprOp::opAdd) return b;
            if (b.IsInteger()) return TValue(static_cast<long long>(-b.AsInteger()));
            return TValue(-b.AsFloat());
        }
    } else if (a.IsNull() || b.IsNull()) {
        return {};
    }
    // Integer '+', '-' and '*' fall back to double only on overflow: INT64_MAX + 1 gives about
    // 9.22e18 as a double.
    if (a.IsInteger() && b.IsInteger() && op != TExprOp::opDiv) {
        int64_t x = a.AsInteger(), y = b.AsInteger(), r = 0;
        bool ovf = op == TExprOp::opAdd   ? __builtin_add_overflow(x, y, &r)
                   : op == TExprOp::opSub ? __builtin_sub_overflow(x, y, &r)
                                          : __builtin_mul_overflow(x, y, &r);
        if (!ovf) return TValue(static_cast<long long>(r));
    }
    double x = a.AsFloat(), y = b.AsFloat();
    switch (op) {
    case TExprOp::opAdd:
        return TValue(x + y);
    case TExprOp::opSub:
        return TValue(x - y);
    case TExprOp::opMul:
        return TValue(x * y);
    // Division is always done in double, so 7/2 = 3.5. A zero divisor gives null.
    default:
        if (y == 0) return {};
        return TValue(x / y);
    }
}

using TLeaf = std::function<TValue(const TExprNode&)>;

// The leaf callback supplies values for fields and aggregates, so the same walker serves both row
// and group evaluation.
TValue Eval(const TExprNode& n, const TLeaf& leaf) {
    switch (n.Kind) {
    case TExprKind::ekConst:
        return n.Constant;
    case TExprKind::ekField:
    case TExprKind::ekAgg:
        return leaf(n);
    case TExprKind::ekNeg: {
        TValue v = Eval(*n.A, leaf);
        if (v.IsNull()) return v;
        // INT64_MIN is negated as a double because its negation does not fit in int64.
        if (v.IsInteger() && v.AsInteger() != INT64_MIN)
            return TValue(static_cast<long long>(-v.AsInteger()));
        return TValue(-v.AsFloat());
    }
    case TExprKind::ekNot: {
        TValue v = Eval(*n.A, leaf);
        if (v.IsNull()) return {};
        return TValue(!v.AsBoolean());
    }
    case TExprKind::ekIsNull:
        // Negate flips the test: "5 IS NOT NULL" is true.
        return TValue(Eval(*n.A, leaf).IsNull() != n.Negate);
    case TExprKind::ekBinary:
        break;
    }
    // AND stops at the first false operand and OR at the first true one, without evaluating B. So
    // null AND false = false, null AND true = null, and true OR null = true.
    if (n.Op == TExprOp::opAnd || n.Op == TExprOp::opOr) {
        // Three-valued logic: null is unknown, and a filter keeps only true.
        bool isAnd = n.Op == TExprOp::opAnd;
        TValue a = Eval(*n.A, leaf);
        if (!a.IsNull() && a.AsBoolean() != isAnd) return TValue(!isAnd);
        TValue b = Eval(*n.B, leaf);
        if (!b.IsNull() && b.AsBoolean() != isAnd) return TValue(!isAnd);
        if (a.IsNull() || b.IsNull()) return {};
        return TValue(isAnd);
    }
    // Both operands are evaluated before comparing. A null on either side makes the comparison
    // null, which Matches rejects.
    TValue a = Eval(*n.A, leaf), b = Eval(*n.B, leaf);
    switch (n.Op) {
    case TExprOp::opEq:
    case TExprOp::opNe:
    case TExprOp::opLt:
    case TExprOp::opLe:
    case TExprOp::opGt:
    case TExprOp::opGe: {
        int c = Compare(a, b);
        if (c == -2) return {};
        switch (n.Op) {
        case TExprOp::opEq:
            return TValue(c == 0);
        case TExprOp::opNe:
            return TValue(c != 0);
        case TExprOp::opLt:
            return TValue(c < 0);
        case TExprOp::opLe:
            return TValue(c <= 0);
        case TExprOp::opGt:
            return TValue(c > 0);
        default:
            return TValue(c >= 0);
        }
    }
    default:
        return Arith(n.Op, a, b);
    }
}

TValue FieldValue(const TRowStore& store, int col, int32_t row) {
    const auto& def = store.Defs()[static_cast<size_t>(col)];
    TValue v = store.Cell(col, row);
    if (v.IsNull()) return v;
    // Stored integers are turned into double day values so that dates and times compare and
    // compute with numbers. A date is shifted by DateDelta, and a time becomes a fraction of
    // MSecsPerDay.
    switch (def.DataType) {
    case TFieldType::ftDate:
        return TValue(static_cast<double>(v.AsInteger() - dsutil::DateDelta));
    case TFieldType::ftTime:
        return TValue(static_cast<double>(v.AsInteger()) / dsutil::MSecsPerDay);
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
        return TValue(dsutil::MSecsToDateTime(v.AsInteger()));
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
        return TValue(v.AsFloat());
    default:
        return v;
    }
}

} // namespace

// The nodes are owned by FRoot, so the Arg pointers set here stay valid for the expression's
// lifetime. Moving the expression keeps them valid too, because a unique_ptr move does not
// relocate its nodes.
TExpression::TExpression(const std::string& text, TMode mode) : FText(text), FMode(mode) {
    TParser p(FText, mode);
    FRoot = p.ParseAll();
    FCalls = std::move(p.Calls);
    std::vector<TExprNode*> nodes;
    CollectAggNodes(FRoot.get(), nodes);
    for (TExprNode* n : nodes)
        FCalls[n->CallIndex].Arg = n->A.get();
}

TExpression::~TExpression() = default;
TExpression::TExpression(TExpression&&) noexcept = default;
TExpression& TExpression::operator=(TExpression&&) noexcept = default;

// Field is set to a column only when the argument is a plain field. An expression argument, or
// COUNT(*), leaves -1.
void TExpression::Bind(const std::vector<TFieldDef>& defs) {
    BindNode(FRoot.get(), defs);
    for (auto& c : FCalls)
        c.Field = c.Arg && c.Arg->Kind == TExprKind::ekField ? c.Arg->Field : -1;
}

// This succeeds only for a field or a '+' chain of bound fields: SUM(a+b+c) gives [a,b,c]. Any
// '-', constant or other node returns false, and fields may already hold the entries pushed before
// the failing part.
bool TExpression::FieldSum(const TExprNode* arg, std::vector<int>& fields) {
    if (!arg) return false;
    if (arg->Kind == TExprKind::ekField && arg->Field >= 0) {
        fields.push_back(arg->Field);
        return true;
    }
    return arg->Kind == TExprKind::ekBinary && arg->Op == TExprOp::opAdd &&
           FieldSum(arg->A.get(), fields) && FieldSum(arg->B.get(), fields);
}

TValue TExpression::EvaluateArg(const TExprNode* arg, const TRowStore& store, int32_t row) {
    // A null argument is COUNT(*), which counts 1 for each row. Aggregate nodes met during row
    // evaluation yield null.
    if (!arg) return TValue(1);
    return Eval(*arg, [&](const TExprNode& n) -> TValue {
        if (n.Kind == TExprKind::ekField) {
            if (n.Field < 0) throw EExpressionError("Field '" + n.Name + "' not bound");
            return FieldValue(store, n.Field, row);
        }
        return {};
    });
}

TValue TExpression::Evaluate(const TRowStore& store, int32_t row) const {
    return EvaluateArg(FRoot.get(), store, row);
}

bool TExpression::Matches(const TRowStore& store, int32_t row) const {
    TValue v = Evaluate(store, row);
    // A null result and a false result both reject the row.
    return !v.IsNull() && v.AsBoolean();
}

// callValue receives each call's CallIndex. In aggregate mode no field can appear outside a call,
// so the null fallback covers only other leaf kinds.
TValue TExpression::EvaluateGroup(const std::function<TValue(size_t)>& callValue) const {
    return Eval(*FRoot, [&](const TExprNode& n) -> TValue {
        if (n.Kind == TExprKind::ekAgg) return callValue(n.CallIndex);
        return {};
    });
}

namespace {
// The sign flips under ekNeg and for the right operand of '-'. For example, SUM(a) - (2 -
// COUNT(*)) gives the terms SUM +1 and COUNT +1 with constant -2. Any '*', '/', comparison, or
// text or null constant returns false.
bool Linear(const TExprNode& n, double sign, std::vector<std::pair<size_t, double>>& terms,
            double& constant, bool& hasConstant) {
    switch (n.Kind) {
    case TExprKind::ekAgg:
        terms.emplace_back(n.CallIndex, sign);
        return true;
    case TExprKind::ekConst:
        if (!n.Constant.IsNumeric()) return false;
        constant += sign * n.Constant.AsFloat();
        hasConstant = true;
        return true;
    case TExprKind::ekNeg:
        return Linear(*n.A, -sign, terms, constant, hasConstant);
    case TExprKind::ekBinary:
        if (n.Op != TExprOp::opAdd && n.Op != TExprOp::opSub) return false;
        return Linear(*n.A, sign, terms, constant, hasConstant) &&
               Linear(*n.B, n.Op == TExprOp::opAdd ? sign : -sign, terms, constant, hasConstant);
    default:
        return false;
    }
}
} // namespace

bool TExpression::LinearForm(std::vector<std::pair<size_t, double>>& terms, double& constant,
                             bool& hasConstant) const {
    terms.clear();
    constant = 0;
    hasConstant = false;
    if (!FRoot || !Linear(*FRoot, 1.0, terms, constant, hasConstant)) return false;
    // One term per call: the signs of equal calls add up, and a call whose
    // signs cancel (Count(*)-Count(*)) is dropped, so it neither adds to the
    // value nor makes an empty group present.
    std::vector<std::pair<size_t, double>> merged;
    // Calls are merged by Key rather than by index, so SUM(x) + sum( x ) becomes a single term
    // with sign 2.
    for (const auto& [ci, sign] : terms) {
        auto same = std::find_if(merged.begin(), merged.end(), [&](const auto& m) {
            return FCalls[m.first].Key == FCalls[ci].Key;
        });
        if (same == merged.end())
            merged.emplace_back(ci, sign);
        else
            same->second += sign;
    }
    std::erase_if(merged, [](const auto& m) { return m.second == 0; });
    terms = std::move(merged);
    return true;
}
