// A header as a contributor might write it before marking it: the check must name each declaration.
#pragma once

#include "platform/rtl/Export.h"

namespace orvan {

class TUnmarked {
public:
    virtual ~TUnmarked();
};

int UnmarkedFunction(int Value);

class ORVAN_API TMarked {
public:
    virtual ~TMarked();
};

ORVAN_API int MarkedFunction(int Value);

template <class T> struct TTemplate {
    T Value;
};

inline int InlineFunction() {
    return 1;
}

} // namespace orvan
