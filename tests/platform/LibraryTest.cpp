// Library loading against a real shared library built for the tests (liborvantestlib.so): by search
// path, by explicit path, Windows-style names, missing entry points and missing files with the
// operating system's message, and reference counting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/rtl/FileNames.h"
#include "platform/rtl/Library.h"
#include "tests/support/TempDir.h"

using namespace orvan;

namespace {

using TAdd = std::int32_t (*)(std::int32_t, std::int32_t);
using TCounter = std::int32_t (*)();

// Sets LD_LIBRARY_PATH for one test and puts the old value back.
class TLibraryPathScope {
public:
    // A null Value removes the variable for the scope, while any other text replaces it. The
    // environment belongs to the whole process, so the scope must not overlap with threads that
    // read it.
    explicit TLibraryPathScope(const char* Value) {
        const char* Old = std::getenv("LD_LIBRARY_PATH");
        // Presence is kept apart from the text, because a variable that is set but empty must come
        // back as set, not be removed.
        FHad = Old != nullptr;
        // The text is copied, since the pointer from getenv may no longer be valid after the
        // setenv or unsetenv below.
        if (FHad) FOld = Old;
        if (Value) {
            setenv("LD_LIBRARY_PATH", Value, 1);
        } else {
            unsetenv("LD_LIBRARY_PATH");
        }
    }
    // Runs on an early return from a failed ASSERT as well, so a failing test does not pass its
    // search path on to the next.
    ~TLibraryPathScope() {
        if (FHad) {
            setenv("LD_LIBRARY_PATH", FOld.c_str(), 1);
        } else {
            unsetenv("LD_LIBRARY_PATH");
        }
    }

private:
    bool FHad = false;
    std::string FOld;
};

} // namespace

TEST(Library, MapsWindowsNamesToSharedObjects) {
    struct Case {
        const char* In;
        const char* Out;
    };
    // Only a final .dll is replaced, in either case of letters, and the stem keeps its own case:
    // DBL50T.DLL becomes libDBL50T.so. The lib prefix goes on the file name, after the directory.
    // A name without a stem, or with .dll in the middle, passes through unchanged.
    const Case Cases[] = {
        {"dblib17.dll", "libdblib17.so"},
        {"DBL50T.DLL", "libDBL50T.so"},
        {"/opt/sa/dblib12.dll", "/opt/sa/libdblib12.so"},
        {"libdblib17.so", "libdblib17.so"},
        {"name.dll.bak", "name.dll.bak"},
        {".dll", ".dll"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(MapLibraryName(C.In), C.Out) << C.In;
}

TEST(Library, LoadsByExplicitPathAndCallsAnEntryPoint) {
    HMODULE H = LoadLibrary(ORVAN_TESTLIB_FILE);
    // ASSERT rather than EXPECT, because the test goes on to call through pointers obtained from
    // this handle.
    ASSERT_NE(H, nullptr) << GetLastOSErrorText();
    auto Add = GetProcAddressAs<TAdd>(H, "orvan_test_add");
    ASSERT_NE(Add, nullptr);
    EXPECT_EQ(Add(40, 2), 42);
    auto Name = GetProcAddressAs<const char* (*)()>(H, "orvan_test_name");
    ASSERT_NE(Name, nullptr);
    EXPECT_STREQ(Name(), "orvantestlib");
    EXPECT_EQ(GetModuleFileName(H), ORVAN_TESTLIB_FILE);
    // Every successful load in these tests is paired with a free. The library's counter lives in
    // its image, so a handle left open here would keep that image alive into the counting test
    // below.
    EXPECT_TRUE(FreeLibrary(H));
}

TEST(Library, FindsABareNameAlongLdLibraryPathSetAtRunTime) {
    // The path holds a missing directory, an empty entry between the two colons and then the build
    // directory, so the search has to get past the first two to find the file.
    TLibraryPathScope Path("/nonexistent/dir::" ORVAN_LIB_DIR);
    const String Expected = String(ORVAN_LIB_DIR) + "/liborvantestlib.so";
    EXPECT_EQ(SearchLibraryPath("liborvantestlib.so"), Expected);
    // orvantestlib.dll maps to liborvantestlib.so and loads. The capitals survive in
    // libORVANTESTLIB.so, which does not exist.
    for (const char* Name : {"liborvantestlib.so", "orvantestlib.dll", "ORVANTESTLIB.dll"}) {
        HMODULE H = LoadLibrary(Name);
        if (String(Name) == "ORVANTESTLIB.dll") {
            EXPECT_EQ(H,
                      nullptr); // the mapping keeps the case of the name; file names are case-sensitive here
            continue;
        }
        ASSERT_NE(H, nullptr) << Name << ": " << GetLastOSErrorText();
        EXPECT_EQ(GetModuleFileName(H), Expected);
        EXPECT_NE(GetProcAddress(H, "orvan_test_counter"), nullptr);
        EXPECT_TRUE(FreeLibrary(H));
    }
}

TEST(Library, BareNameOutsideTheSearchPathIsNotFound) {
    const char* AtStart = std::getenv("LD_LIBRARY_PATH");
    // The glibc loader takes LD_LIBRARY_PATH once, at process start. Unsetting it later would not
    // stop the loader from finding the library, so the test cannot hold in that case.
    if (AtStart && String(AtStart).find(ORVAN_LIB_DIR) != String::npos)
        GTEST_SKIP() << "the loader was started with the build's library directory on its path";
    TLibraryPathScope Path(nullptr);
    EXPECT_EQ(SearchLibraryPath("liborvantestlib.so"), "");
    EXPECT_EQ(LoadLibrary("liborvantestlib.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // System libraries are still found in the system's directories.
    EXPECT_NE(SearchLibraryPath("libc.so.6"), "");
}

TEST(Library, MissingFileReportsTheLoadersMessage) {
    orvan::test::TTempDir Dir;
    const String Missing = Dir.File("libnothere.so");
    EXPECT_EQ(LoadLibrary(Missing), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The comparison is exact, so it depends on the wording of glibc's loader as well as on the
    // path in front of it.
    EXPECT_EQ(GetLastOSErrorText(), Missing + ": cannot open shared object file: No such file or directory");
    EXPECT_EQ(SysErrorMessage(GetLastError()), GetLastOSErrorText());

    // The message names the mapped file, not the name that was asked for, which shows that the
    // mapping comes before the load.
    EXPECT_EQ(LoadLibrary("nothere.dll"), nullptr);
    EXPECT_NE(GetLastOSErrorText().find("libnothere.so"), String::npos) << GetLastOSErrorText();

    const String NotElf = Dir.File("libtext.so");
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the load opens it.
    std::ofstream(NotElf) << "this is not a shared library\n";
    EXPECT_EQ(LoadLibrary(NotElf), nullptr);
    // A file that exists but is no shared object gets a code of its own, so callers can tell it
    // from a missing file.
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_NE(GetLastOSErrorText().find(NotElf), String::npos) << GetLastOSErrorText();
}

TEST(Library, MissingEntryPointIsNullWithItsName) {
    HMODULE H = LoadLibrary(ORVAN_TESTLIB_FILE);
    ASSERT_NE(H, nullptr);
    EXPECT_EQ(GetProcAddress(H, "orvan_test_missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetLastOSErrorText().find("undefined symbol: orvan_test_missing"), String::npos)
        << GetLastOSErrorText();
    // A null handle has to be refused before it gets to dlsym, where glibc takes null as
    // RTLD_DEFAULT and searches the whole process.
    EXPECT_EQ(GetProcAddress(nullptr, "orvan_test_add"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_TRUE(FreeLibrary(H));
}

// The counter inside the library shows which image is in use. It runs 1, 2, 3 through both handles
// while one image stays loaded, and starts at 1 again only after both frees have unloaded it. A
// load left unfreed elsewhere in the process would make the last call return 4.
TEST(Library, LoadsAreCountedAndTheLastFreeUnloads) {
    HMODULE A = LoadLibrary(ORVAN_TESTLIB_FILE);
    HMODULE B = LoadLibrary(ORVAN_TESTLIB_FILE);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A, B); // one image
    auto Counter = GetProcAddressAs<TCounter>(A, "orvan_test_counter");
    EXPECT_EQ(Counter(), 1);
    EXPECT_EQ(GetProcAddressAs<TCounter>(B, "orvan_test_counter")(), 2);
    EXPECT_TRUE(FreeLibrary(A));
    EXPECT_EQ(GetProcAddressAs<TCounter>(B, "orvan_test_counter")(), 3); // still loaded
    EXPECT_TRUE(FreeLibrary(B));
    HMODULE C = LoadLibrary(ORVAN_TESTLIB_FILE);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(GetProcAddressAs<TCounter>(C, "orvan_test_counter")(), 1); // a fresh image
    EXPECT_TRUE(FreeLibrary(C));
}

TEST(Library, TheLastErrorBelongsToTheThread) {
    // Gives this thread a known value, so that a code leaking over from the other thread would
    // show after the join.
    SetLastError(0);
    std::thread([] {
        EXPECT_EQ(LoadLibrary("/nonexistent/libx.so"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }).join();
    EXPECT_EQ(GetLastError(), 0);
    SetLastError(2);
    // With a code set by hand there is no loader message to report, so the text comes from the
    // system's description of error 2.
    EXPECT_EQ(GetLastOSErrorText(), "No such file or directory");
}
