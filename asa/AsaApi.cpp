// Entry-point lookup in the loaded SQL Anywhere client library.
#include "asa/AsaApi.h"

#include "platform/rtl/Library.h"

namespace orvan {

void* AsaFindProc(HMODULE Handle, const char* Name) {
    // Entry points are exported under their 8-bit names; a null handle finds nothing.
    return Handle ? GetProcAddress(Handle, Name) : nullptr;
}

} // namespace orvan
