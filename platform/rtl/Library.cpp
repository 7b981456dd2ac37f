// Run-time library loading over dlopen/dlsym, with the library file search a bare name gets, and the
// per-thread last error: a code plus, for loader failures, the loader's own message.
#include "platform/rtl/Library.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <vector>

#include "platform/rtl/FileNames.h"

namespace orvan {

namespace {

thread_local int GLastError = 0;
thread_local int GTextCode = -1; // the code GLastText belongs to
thread_local String GLastText;

void SetLoaderError(int Code, const char* Text) {
    GLastError = Code;
    GTextCode = Code;
    GLastText = Text ? Text : "";
}

std::vector<String> SystemLibraryDirs() {
    std::vector<String> Dirs;
#if defined(__x86_64__)
    const char* Multiarch = "x86_64-linux-gnu";
#elif defined(__aarch64__)
    const char* Multiarch = "aarch64-linux-gnu";
#elif defined(__i386__)
    const char* Multiarch = "i386-linux-gnu";
#elif defined(__arm__)
    const char* Multiarch = "arm-linux-gnueabihf";
#else
    const char* Multiarch = nullptr;
#endif
    if (Multiarch) {
        Dirs.push_back(String("/lib/") + Multiarch);
        Dirs.push_back(String("/usr/lib/") + Multiarch);
    }
    for (const char* D : {"/lib64", "/usr/lib64", "/lib", "/usr/lib"})
        Dirs.emplace_back(D);
    if (Multiarch) Dirs.push_back(String("/usr/local/lib/") + Multiarch);
    Dirs.emplace_back("/usr/local/lib");
    return Dirs;
}

bool IsRegularFile(const String& Name) {
    return FileExists(Name);
}

} // namespace

String MapLibraryName(const String& Name) {
    const std::size_t Slash = Name.find_last_of("/\\");
    const std::size_t Start = Slash == String::npos ? 0 : Slash + 1;
    const String Base = Name.substr(Start);
    if (Base.size() > 4 && SameText(Base.substr(Base.size() - 4), ".dll"))
        return Name.substr(0, Start) + "lib" + Base.substr(0, Base.size() - 4) + ".so";
    return Name;
}

String SearchLibraryPath(const String& Name) {
    if (Name.empty() || Name.find('\0') != String::npos) return String();
    if (Name.find('/') != String::npos) return IsRegularFile(Name) ? Name : String();
    std::vector<String> Dirs;
    if (const char* Env = std::getenv("LD_LIBRARY_PATH")) {
        const String Path(Env);
        std::size_t I = 0;
        while (I <= Path.size()) {
            std::size_t J = Path.find_first_of(":;", I);
            if (J == String::npos) J = Path.size();
            const String Dir = Path.substr(I, J - I);
            // An empty entry means the current directory, as the system loader reads it.
            Dirs.push_back(Dir.empty() ? String(".") : Dir);
            I = J + 1;
        }
    }
    for (String& D : SystemLibraryDirs())
        Dirs.push_back(std::move(D));
    for (const String& Dir : Dirs) {
        const String Candidate = IncludeTrailingPathDelimiter(Dir) + Name;
        if (IsRegularFile(Candidate)) return Candidate;
    }
    return String();
}

HMODULE LoadLibrary(const String& Name) {
    const String Mapped = MapLibraryName(Name);
    if (Mapped.empty() || Mapped.find('\0') != String::npos) {
        SetLoaderError(ERROR_MOD_NOT_FOUND, "Invalid library name");
        return nullptr;
    }
    String Target = Mapped;
    if (Mapped.find('/') == String::npos) {
        // The loader reads LD_LIBRARY_PATH once at program start; search it as it is now, so that a
        // program (or test) that sets it later is still heard. Not found: let the loader try its cache.
        const String Found = SearchLibraryPath(Mapped);
        if (!Found.empty()) Target = Found;
    }
    dlerror();
    void* H = dlopen(Target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!H) {
        const char* Msg = dlerror();
        SetLoaderError(IsRegularFile(Target) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND,
                       Msg ? Msg : "Cannot load library");
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(H);
}

void* GetProcAddress(HMODULE Module, const char* ProcName) {
    if (!Module || !ProcName) {
        SetLoaderError(ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.");
        return nullptr;
    }
    dlerror();
    void* P = dlsym(reinterpret_cast<void*>(Module), ProcName);
    if (!P) {
        const char* Msg = dlerror();
        SetLoaderError(ERROR_PROC_NOT_FOUND, Msg ? Msg : "The specified procedure could not be found.");
        return nullptr;
    }
    return P;
}

bool FreeLibrary(HMODULE Module) {
    if (!Module) {
        SetLoaderError(ERROR_MOD_NOT_FOUND, "Invalid module handle");
        return false;
    }
    dlerror();
    if (dlclose(reinterpret_cast<void*>(Module)) != 0) {
        const char* Msg = dlerror();
        SetLoaderError(ERROR_MOD_NOT_FOUND, Msg ? Msg : "Cannot free library");
        return false;
    }
    return true;
}

String GetModuleFileName(HMODULE Module) {
    if (!Module) return String();
    link_map* Map = nullptr;
    if (dlinfo(reinterpret_cast<void*>(Module), RTLD_DI_LINKMAP, &Map) != 0 || !Map || !Map->l_name)
        return String();
    return String(Map->l_name);
}

int GetLastError() {
    return GLastError;
}

void SetLastError(int Code) {
    GLastError = Code;
    GTextCode = -1;
    GLastText.clear();
}

String SysErrorMessage(int Code) {
    if (Code == GTextCode && !GLastText.empty()) return GLastText;
    switch (Code) {
    case ERROR_MOD_NOT_FOUND:
        return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND:
        return "The specified procedure could not be found.";
    case ERROR_BAD_EXE_FORMAT:
        return "The file is not a valid shared library.";
    default:
        break;
    }
    char Buf[256];
    // GNU strerror_r answers a pointer that may or may not be Buf.
    const char* Text = strerror_r(Code, Buf, sizeof Buf);
    return Text ? String(Text) : "Unknown error " + std::to_string(Code);
}

String GetLastOSErrorText() {
    return SysErrorMessage(GetLastError());
}

} // namespace orvan
