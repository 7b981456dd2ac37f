// Loading shared libraries at run time, the platform's way: LoadLibrary / GetProcAddress / FreeLibrary
// over the system loader, the library file search, and the per-thread last error with its message.
#pragma once

#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

struct TModuleHandle; // opaque
using HMODULE = TModuleHandle*;

// Error codes of the loader, numbered as the platform numbers them; other codes are errno values.
inline constexpr int ERROR_MOD_NOT_FOUND = 126;
inline constexpr int ERROR_PROC_NOT_FOUND = 127;
inline constexpr int ERROR_BAD_EXE_FORMAT = 193;

// "NAME.dll" (any case of the extension) becomes "libNAME.so", keeping a directory part; other names are
// used as given.
ORVAN_API String MapLibraryName(const String& Name);
// Full name of a library file found by bare name along LD_LIBRARY_PATH, then the system's library
// directories (/lib, /usr/lib, their multiarch and 64-bit variants, /usr/local/lib); "" when absent.
// A name with a directory part answers itself when the file exists.
ORVAN_API String SearchLibraryPath(const String& Name);

// Loads the library (mapped by MapLibraryName). A bare name is searched as SearchLibraryPath says and
// then left to the system loader; a name with '/' is loaded as given. Answers nullptr on failure with
// GetLastError()/GetLastOSErrorText() describing it (the loader's message). Thread-safe.
ORVAN_API HMODULE LoadLibrary(const String& Name);
// The exported symbol, or nullptr (ERROR_PROC_NOT_FOUND) when the library has none or Module is null.
ORVAN_API void* GetProcAddress(HMODULE Module, const char* ProcName);
// Drops one reference; false (with the loader's message) on failure or a null module.
ORVAN_API bool FreeLibrary(HMODULE Module);
// Full file name of a loaded module; "" when unknown.
ORVAN_API String GetModuleFileName(HMODULE Module);

// Typed lookup: GetProcAddressAs<int (*)(int)>(lib, "f").
template <class F> F GetProcAddressAs(HMODULE Module, const char* ProcName) {
    return reinterpret_cast<F>(GetProcAddress(Module, ProcName));
}

// The calling thread's last error code, set by the routines of this library that fail with an OS cause.
ORVAN_API int GetLastError();
ORVAN_API void SetLastError(int Code);
// The text for an error code: for the code of this thread's last loader failure its recorded message
// (dlerror text), for other codes strerror's text.
ORVAN_API String SysErrorMessage(int Code);
// SysErrorMessage(GetLastError()).
ORVAN_API String GetLastOSErrorText();

} // namespace orvan
