// The expression of a dataset's Filter text: comparisons (= <> < > <= >=), and/or/not, + - * /,
// numbers, quoted strings (a '*' in a compared string matches any run of characters unless
// foNoPartialCompare is set), field names (bare, [in brackets] or "in double quotes"), IS [NOT] NULL,
// NULL, TRUE and FALSE. A comparison with a null operand is false.
#pragma once

#include <memory>

#include "platform/db/DBCommon.h"
#include "platform/rtl/Variant.h"

namespace orvan {

class ORVAN_API TFilterExpression {
public:
    struct Node;
    // Parses Text; a malformed expression is an EDatabaseError naming what was wrong.
    TFilterExpression(const String& Text, TFilterOptions Options);
    ~TFilterExpression();
    TFilterExpression(const TFilterExpression&) = delete;
    TFilterExpression& operator=(const TFilterExpression&) = delete;

    // Evaluates against the fields of DataSet as they read now; true only for a true result.
    bool Accepts(const TDataSet& DataSet) const;
    Variant Evaluate(const TDataSet& DataSet) const;

private:
    std::unique_ptr<Node> FRoot;
    TFilterOptions FOptions;
};

} // namespace orvan
