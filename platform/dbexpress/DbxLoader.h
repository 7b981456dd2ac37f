// The host side of a driver library: load it by file name with the framework's loader, resolve its
// entry point and ask it for a driver.
#pragma once

#include "platform/dbexpress/DbxInterfaces.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Library.h"
#include "platform/rtl/Strings.h"

namespace orvan {

// One loaded driver library. Owns the library handle and frees it when destroyed, so every object
// the library handed out must be released before this goes. Used from one thread at a time.
class ORVAN_API TDbxDriverLibrary {
public:
    // Loads LibraryFile (as LoadLibrary does: "NAME.dll" maps to "libNAME.so", a bare name is searched)
    // and resolves EntryPoint. Raises EOSError with the loader's message when either fails.
    TDbxDriverLibrary(const String& LibraryFile, const String& EntryPoint);
    ~TDbxDriverLibrary();
    TDbxDriverLibrary(const TDbxDriverLibrary&) = delete;
    TDbxDriverLibrary& operator=(const TDbxDriverLibrary&) = delete;

    // Calls the entry point: Driver receives a new reference to the library's driver for VendorLib.
    SQLResult GetDriver(const String& VendorLib, const String& ResourceFile, ISQLDriver** Driver) const;
    HMODULE Handle() const { return FHandle; }
    TGetSQLDriverProc EntryPoint() const { return FEntryPoint; }
    const String& FileName() const { return FFileName; }

private:
    HMODULE FHandle = nullptr;
    TGetSQLDriverProc FEntryPoint = nullptr;
    String FFileName;
};

} // namespace orvan
