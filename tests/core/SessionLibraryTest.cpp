// Tests of loading the client library through the session with a real shared library: found on
// the search path, by explicit (absolute, relative, padded) path, in a directory the loader does
// not search, missing, or not a library; the current directory is restored on every path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SessionTestSupport.h"
#include "core/OrvanStrUtil.h"
#include "platform/rtl/FileNames.h"

using namespace orvan;
using namespace orvantest;
namespace fs = std::filesystem;

namespace {

// Runs a session's library loading against real files and judges each attempt by the text that
// Load returns, the library handle, the location and the current directory. Load gives an empty
// string for success and otherwise the exception's message, once it has checked that the session
// recorded the same error. PrivateCopy supplies a file that can be reached only through the path
// handed to Load. The current directory and LD_LIBRARY_PATH belong to the whole process, so the
// fixture saves them before each test and puts them back afterwards. The closing test uses no
// session and exercises the entry-point helper directly.
class SessionLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartDir = GetCurrentDir();
        Temp = CreateTempDirectory("orvan-core-lib");
        const char* Old = std::getenv("LD_LIBRARY_PATH");
        // An unset variable and an empty one are different states; the flag lets TearDown unset
        // the variable instead of leaving it set to "".
        HadLdPath = Old != nullptr;
        if (Old) OldLdPath = Old;
    }
    void TearDown() override {
        if (HadLdPath)
            setenv("LD_LIBRARY_PATH", OldLdPath.c_str(), 1);
        else
            unsetenv("LD_LIBRARY_PATH");
        // Goes back before the removal, so that the process is not left standing in a deleted
        // directory if a load ended inside Temp.
        SetCurrentDir(StartDir);
        std::error_code Ignored;
        // The error_code overload reports a failed removal without throwing. The session member is
        // destroyed only after TearDown, so a library from Temp can still be mapped here; Linux
        // allows its file to be unlinked.
        fs::remove_all(Temp, Ignored);
    }
    // A session whose library is File in Path, loaded now; answers the message of a failure.
    std::string Load(const String& File, const String& Path) {
        S.SetLibraryFile(File);
        S.SetLibraryPath(Path);
        try {
            S.InternalNeedLibrary();
        } catch (const EOrvanException& E) {
            // Load failures carry code 0, since no database reported them; only the text tells
            // them apart.
            EXPECT_EQ(E.ErrorCode(), 0);
            EXPECT_EQ(S.LastError(), E.Message());
            EXPECT_EQ(S.LastErrorCode(), 0);
            return E.Message();
        }
        return "";
    }
    // A copy of the test library under another name, in a directory no loader search covers.
    String PrivateCopy() {
        const String Name = "liborvan_private_copy.so";
        fs::copy_file(TestLibDir() + "/" + TestLibFile(), Temp + "/" + Name);
        return Name;
    }

    // Declared before S because the session keeps writing to the log while it is destroyed, and
    // members go in reverse order.
    TLog Log;
    TTestSession S{nullptr, Log};
    String StartDir, Temp, OldLdPath;
    bool HadLdPath = false;
};

TEST_F(SessionLibraryTest, LoadsFromAnExplicitPath) {
    EXPECT_EQ(Load(TestLibFile(), TestLibDir()), "");
    ASSERT_NE(S.LibraryHandle(), nullptr);
    // The location ends in a slash even though the path was given without one.
    EXPECT_EQ(S.LibraryLocation(), TestLibDir() + "/");
    EXPECT_EQ(S.Answer(), 42);
    EXPECT_EQ(GetCurrentDir(), StartDir);
}

TEST_F(SessionLibraryTest, PathIsTrimmedAndWindowsLibraryNamesAreMapped) {
    // "orvan_core_testlib.dll" is the Windows-style name of liborvan_core_testlib.so.
    String Dll = TestLibFile().substr(3);
    // Traced: liborvan_core_testlib.so loses "lib" at the front and ".so" at the end, then gains
    // ".dll".
    Dll = Dll.substr(0, Dll.size() - 3) + ".dll";
    EXPECT_EQ(Load(Dll, "  " + TestLibDir() + "/  "), "");
    EXPECT_EQ(S.LibraryLocation(), TestLibDir() + "/");
}

TEST_F(SessionLibraryTest, FindsTheLibraryOnTheSearchPathWhenNoPathIsGiven) {
    // The first entry does not exist, so the search has to step over it and go on to the second.
    setenv("LD_LIBRARY_PATH", ("/nonexistent-orvan-dir:" + TestLibDir()).c_str(), 1);
    EXPECT_EQ(Load(TestLibFile(), ""), "");
    EXPECT_NE(S.LibraryHandle(), nullptr);
    EXPECT_EQ(S.LibraryLocation(), TestLibDir() + "/");
    EXPECT_EQ(GetCurrentDir(), StartDir);
}

TEST_F(SessionLibraryTest, LoadsByPathAndNameWhenTheBareNameIsNotFound) {
    const String Name = PrivateCopy();
    EXPECT_EQ(Load(Name, Temp), "");
    EXPECT_EQ(S.Answer(), 42);
    EXPECT_EQ(S.LibraryLocation(), Temp + "/");
    EXPECT_EQ(GetCurrentDir(), StartDir);
}

TEST_F(SessionLibraryTest, RelativePathIsReadAgainstTheCurrentDirectory) {
    const String Name = PrivateCopy();
    ASSERT_TRUE(SetCurrentDir(ExtractFilePath(Temp)));
    // Read back from the system instead of reusing the string passed in, whose spelling may differ
    // from what GetCurrentDir answers.
    const String Here = GetCurrentDir();
    EXPECT_EQ(Load(Name, ExtractFileName(Temp)), "");
    EXPECT_EQ(S.Answer(), 42);
    EXPECT_EQ(GetCurrentDir(), Here);
}

TEST_F(SessionLibraryTest, MissingLibraryOnTheSearchPathNamesTheFile) {
    const std::string Msg = Load("liborvan_missing_lib.so", "");
    const std::string Head = "Could not load the Database Interface library (liborvan_missing_lib.so,";
    ASSERT_EQ(Msg.compare(0, Head.size(), Head), 0) << Msg;
    // The index is valid even if the message stops right after the comma: operator[] at size()
    // yields a NUL character.
    EXPECT_NE(Msg[Head.size()], ' ') << "no blank after the comma: " << Msg;
    // One character beyond the head would be just the closing bracket, so a longer message must
    // hold some text from the system.
    EXPECT_GT(Msg.size(), Head.size() + 1) << "the system's text is missing: " << Msg;
    EXPECT_EQ(Msg.back(), ')');
    EXPECT_EQ(S.LibraryHandle(), nullptr);
    EXPECT_EQ(S.LibraryLocation(), "");
    EXPECT_EQ(GetCurrentDir(), StartDir);
}

TEST_F(SessionLibraryTest, MissingLibraryInAGivenPathNamesTheFileAndRestoresTheDirectory) {
    const std::string Msg = Load("liborvan_missing_lib.so", Temp);
    // With start position 0, rfind can match only at the front, which makes this a prefix test.
    EXPECT_EQ(Msg.rfind("Could not load the Database Interface library (liborvan_missing_lib.so,", 0), 0u)
        << Msg;
    EXPECT_EQ(GetCurrentDir(), StartDir);
}

TEST_F(SessionLibraryTest, FileThatIsNoLibraryFailsWithTheLoadersText) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the load starts.
    std::ofstream(Temp + "/libnotalib.so") << "not an ELF file";
    const std::string Msg = Load("libnotalib.so", Temp);
    const std::string Head = "Could not load the Database Interface library (libnotalib.so,";
    ASSERT_EQ(Msg.rfind(Head, 0), 0u) << Msg;
    EXPECT_GT(Msg.size(), Head.size() + 1);
    EXPECT_EQ(GetCurrentDir(), StartDir);
}

TEST_F(SessionLibraryTest, NonexistentPathFailsWithTheSystemsText) {
    // A missing directory has its own message, which shows the path with the slash added to it.
    EXPECT_EQ(Load(TestLibFile(), Temp + "/no-such-dir"),
              "Could not find database library path (" + Temp + "/no-such-dir/,No such file or directory)");
    EXPECT_EQ(S.LibraryHandle(), nullptr);
    EXPECT_EQ(GetCurrentDir(), StartDir);
}

TEST_F(SessionLibraryTest, NewPathReloadsFromThere) {
    EXPECT_EQ(Load(TestLibFile(), TestLibDir()), "");
    const String Name = PrivateCopy();
    EXPECT_EQ(Load(Name, Temp), "");
    EXPECT_EQ(S.LibraryLocation(), Temp + "/");
    // Asks the loader which file the handle belongs to, so a handle kept from the first load would
    // be noticed.
    EXPECT_EQ(GetModuleFileName(S.LibraryHandle()), Temp + "/" + Name);
}

TEST_F(SessionLibraryTest, BadLibraryNamesFailWithTheLoadMessage) {
    // In order: empty, blank, a valid name followed by a NUL and more characters, and two
    // directories. The length 27 counts the literal's own terminator, so the message must show the
    // name whole and not cut at the first NUL.
    const String Names[] = {"", "   ", String("liborvan_core_testlib.so\0x", 27), "../", TestLibDir()};
    for (const String& Name : Names) {
        // Ten loads run on one session; each failure has to leave the handle null.
        for (const String& Path : {String(), TestLibDir()}) {
            const std::string Msg = Load(Name, Path);
            EXPECT_EQ(Msg.rfind("Could not load the Database Interface library (" + Name + ",", 0), 0u)
                << Msg;
            EXPECT_EQ(S.LibraryHandle(), nullptr);
            EXPECT_EQ(GetCurrentDir(), StartDir);
        }
    }
}

// The helper drivers fill their entry points with: the found address, else the raising stub.
TEST(AssignProcAddress, StoresTheFoundEntryPointOrTheDefault) {
    HMODULE H = LoadLibrary(TestLibDir() + "/" + TestLibFile());
    ASSERT_NE(H, nullptr) << GetLastOSErrorText();
    using TAnswer = int (*)();
    TAnswer Found = nullptr, Missing = nullptr;
    OrvanAssignProcAddress(Found, GetProcAddress(H, "orvan_testlib_answer"), OrvanDummyProcFor<TAnswer>());
    // GetProcAddress finds nothing here, so Missing receives the stub, which has the same function
    // type and can be called like the real entry.
    OrvanAssignProcAddress(Missing, GetProcAddress(H, "db_no_such_entry"), OrvanDummyProcFor<TAnswer>());
    EXPECT_EQ(Found(), 42);
    try {
        (void)Missing();
        ADD_FAILURE() << "the stub returned";
    } catch (const EOrvanException& E) {
        EXPECT_EQ(E.Message(), _ORVAN_ERR_LIB_WRONG);
        EXPECT_EQ(E.ErrorCode(), 0);
    }
    // Found points into the library and must not be called after this.
    FreeLibrary(H);
}

} // namespace
