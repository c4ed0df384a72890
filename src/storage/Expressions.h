// The expression module shared by filters and maintained aggregates.
//
// Filters: comparisons (= <> != < <= > >=, IS [NOT] NULL), AND, OR, NOT,
// parentheses, + - * /, numbers, quoted strings ('x' or "x") and field names
// (case-insensitive, [brackets] for odd names):
//     (CVECASILLA >= 256) AND (CVECASILLA < 320)
// Aggregates: Sum(row expression), Count(*), Count(field), Min, Max, Avg and
// numbers, combined with + and -:  Count(*)-Count(*)+Sum(PAN) + Sum(PRI)
//
// Nulls: a comparison with null is unknown (AND, OR and NOT follow three-valued
// logic) and a filter keeps only rows that are true; in + and - a null operand is left
// out (null only when both are), so one empty party does not empty a total;
// * and / with a null give null. Sum over a group without values is null.
#pragma once

#include "storage/DataValues.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TRowStore;
struct TFieldDef;

class EExpressionError : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

enum class TAggFunc { afSum, afCount, afMin, afMax, afAvg };

struct TExprNode;

class TExpression {
public:
    enum TMode { emFilter, emAggregate };
    // Parses text; raises EExpressionError naming the fault and its position.
    TExpression(const std::string& text, TMode mode);
    ~TExpression();
    TExpression(TExpression&&) noexcept;
    TExpression& operator=(TExpression&&) noexcept;

    const std::string& Text() const { return FText; }
    // Resolves field names against the definitions ("Field 'X' not found").
    void Bind(const std::vector<TFieldDef>& defs);

    // Row value (filter mode, or the inner expression of an aggregate call).
    TValue Evaluate(const TRowStore& store, int32_t row) const;
    // Filter test: a true, non-null result.
    bool Matches(const TRowStore& store, int32_t row) const;

    // Aggregate mode: the aggregate calls found, in order. Field is the column
    // when the argument is a single field (fast path), else -1; Count(*) has
    // neither field nor argument.
    struct TAggCall {
        TAggFunc Func;
        const TExprNode* Arg = nullptr; // null for Count(*)
        int Field = -1;
        std::string Key; // canonical text, equal for equal calls
    };
    const std::vector<TAggCall>& AggCalls() const { return FCalls; }
    static TValue EvaluateArg(const TExprNode* arg, const TRowStore& store, int32_t row);
    // The bound fields of an argument made only of fields joined by +
    // (Sum(A+B+C)), so a typed kernel can sum it; false for anything else.
    static bool FieldSum(const TExprNode* arg, std::vector<int>& fields);
    // Combines the group's call results (callValue(i) for AggCalls()[i]).
    TValue EvaluateGroup(const std::function<TValue(size_t)>& callValue) const;
    // When the expression is calls and numbers joined by + and - only, answers
    // the calls' signs and the constant sum, so groups are combined without a
    // tree walk (same null rule: null only when every call is null). Equal
    // calls are merged into one term and calls that cancel out are left out:
    // Count(*)-Count(*)+Sum(A) is empty where Sum(A) is.
    bool LinearForm(std::vector<std::pair<size_t, double>>& terms, double& constant,
                    bool& hasConstant) const;
    TMode Mode() const { return FMode; }

private:
    std::string FText;
    TMode FMode;
    std::unique_ptr<TExprNode> FRoot;
    std::vector<TAggCall> FCalls;
};
