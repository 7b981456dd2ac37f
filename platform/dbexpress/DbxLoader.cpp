// TDbxDriverLibrary: a driver library loaded by file name and its entry point.
#include "platform/dbexpress/DbxLoader.h"

#include "platform/rtl/Exceptions.h"

namespace orvan {

// Ties a loaded driver module to the lifetime of one object: the constructor leaves both the
// handle and the entry point set or throws, so GetDriver can call the pointer without testing it.
TDbxDriverLibrary::TDbxDriverLibrary(const String& LibraryFile, const String& EntryPoint) {
    FHandle = LoadLibrary(LibraryFile);
    if (!FHandle)
        throw EOSError("Unable to load the driver library " + LibraryFile + ": " + GetLastOSErrorText(),
                       GetLastError());
    FEntryPoint = GetProcAddressAs<TGetSQLDriverProc>(FHandle, EntryPoint.c_str());
    if (!FEntryPoint) {
        // Text and code are read before FreeLibrary, which may overwrite the last error. A
        // throwing constructor never reaches the destructor, so the handle is freed here.
        const String Reason = GetLastOSErrorText();
        const int Code = GetLastError();
        FreeLibrary(FHandle);
        FHandle = nullptr;
        throw EOSError(
            "The driver library " + LibraryFile + " has no entry point " + EntryPoint + ": " + Reason, Code);
    }
    FFileName = GetModuleFileName(FHandle);
}

TDbxDriverLibrary::~TDbxDriverLibrary() {
    if (FHandle) FreeLibrary(FHandle);
}

SQLResult TDbxDriverLibrary::GetDriver(const String& VendorLib, const String& ResourceFile,
                                       ISQLDriver** Driver) const {
    if (Driver) *Driver = nullptr;
    return FEntryPoint(VendorLib.c_str(), ResourceFile.c_str(), Driver);
}

} // namespace orvan
