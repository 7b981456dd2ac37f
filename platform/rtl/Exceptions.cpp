// The few out-of-line parts of the exception hierarchy.
#include "platform/rtl/Exceptions.h"

namespace orvan {

void Abort() {
    throw EAbort("Operation aborted");
}

} // namespace orvan
