// File names in POSIX and Windows style, and the current directory.
#include <gtest/gtest.h>

#include "platform/rtl/FileNames.h"
#include "platform/rtl/Library.h"
#include "tests/support/TempDir.h"

using namespace orvan;
using orvan::test::TTempDir;

TEST(FileNames, PartsOfWindowsAndPosixNames) {
    struct Case {
        const char* Name;
        const char* Drive;
        const char* Path;
        const char* Dir;
        const char* File;
        const char* Ext;
    };
    // Path keeps its last delimiter, so Path and File joined give the name again. Dir drops it
    // except at a root: "C:\x.db" gives "C:\", because "C:" alone means the current directory of
    // that drive. Both kinds of slash count as delimiters, also mixed in one name.
    const Case Cases[] = {
        {"C:\\data\\x.db", "C:", "C:\\data\\", "C:\\data", "x.db", ".db"},
        {"C:\\x.db", "C:", "C:\\", "C:\\", "x.db", ".db"},
        {"C:x.db", "C:", "C:", "C:", "x.db", ".db"},
        {"\\\\server\\share\\dir\\x.db", "\\\\server\\share", "\\\\server\\share\\dir\\",
         "\\\\server\\share\\dir", "x.db", ".db"},
        {"/data/x.db", "", "/data/", "/data", "x.db", ".db"},
        {"/x.db", "", "/", "/", "x.db", ".db"},
        {"x.db", "", "", "", "x.db", ".db"},
        {"dir.d/file", "", "dir.d/", "dir.d", "file", ""},
        {"mixed/dir\\sub/a.b.c", "", "mixed/dir\\sub/", "mixed/dir\\sub", "a.b.c", ".c"},
        {"/data/", "", "/data/", "/data", "", ""},
        {"ab:c/d", "", "ab:c/", "ab:c", "d",
         ""}, // a colon after more than one letter is an ordinary character
        {"", "", "", "", "", ""},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(ExtractFileDrive(C.Name), C.Drive) << C.Name;
        EXPECT_EQ(ExtractFilePath(C.Name), C.Path) << C.Name;
        EXPECT_EQ(ExtractFileDir(C.Name), C.Dir) << C.Name;
        EXPECT_EQ(ExtractFileName(C.Name), C.File) << C.Name;
        // The extension starts at the last dot of the file name and includes it. A dot in a
        // directory doesn't count: "dir.d/file" has none.
        EXPECT_EQ(ExtractFileExt(C.Name), C.Ext) << C.Name;
    }
}

TEST(FileNames, EditingNames) {
    EXPECT_EQ(ChangeFileExt("C:\\data\\x.db", ".log"), "C:\\data\\x.log");
    // The only dot is in the directory, so the new extension is appended and replaces nothing.
    EXPECT_EQ(ChangeFileExt("/a.b/c", ".txt"), "/a.b/c.txt");
    EXPECT_EQ(ChangeFileExt("x.tar.gz", ""), "x.tar");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/data"), "/data/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\data\\"), "C:\\data\\");
    // Empty stays empty. A delimiter added here would turn "no directory" into the root.
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/data/"), "/data");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("C:\\data\\"), "C:\\data");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/data"), "/data");
    EXPECT_EQ(ChangeFilePath("C:\\old\\x.db", "/new"), "/new/x.db");
    // Positions count from 1: the backslash is character 2 of 3. Position 4 is past the end and
    // gives false.
    EXPECT_TRUE(IsPathDelimiter("a\\b", 2));
    EXPECT_FALSE(IsPathDelimiter("a\\b", 4));
    EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
    // Going up from the root stays at the root.
    EXPECT_EQ(ExpandFileName("/../.."), "/");
}

TEST(FileNames, FileSystemQueriesAndTheCurrentDirectory) {
    TTempDir Dir;
    // The current directory belongs to the process, so the test has to put it back or later tests
    // would resolve relative names elsewhere.
    const String Saved = GetCurrentDir();
    ASSERT_FALSE(Saved.empty());
    // Creates the missing parents a and a/b as well.
    ASSERT_TRUE(ForceDirectories(Dir.File("a/b/c")));
    EXPECT_TRUE(DirectoryExists(Dir.File("a/b/c")));
    EXPECT_FALSE(FileExists(Dir.File("a/b/c"))); // a directory is not a file
    {
        std::FILE* F = std::fopen(Dir.File("a/f.txt").c_str(), "w");
        ASSERT_NE(F, nullptr);
        std::fclose(F);
    }
    EXPECT_TRUE(FileExists(Dir.File("a/f.txt")));
    EXPECT_FALSE(DirectoryExists(Dir.File("a/f.txt")));
    ASSERT_TRUE(SetCurrentDir(Dir.File("a")));
    EXPECT_EQ(GetCurrentDir(), Dir.File("a"));
    EXPECT_TRUE(FileExists("f.txt"));
    // A relative name is completed from the current directory, here a, and then "b/.." cancels
    // out.
    EXPECT_EQ(ExpandFileName("b/../f.txt"), Dir.File("a/f.txt"));
    EXPECT_TRUE(RenameFile("f.txt", "g.txt"));
    EXPECT_TRUE(DeleteFile("g.txt"));
    // The file is already gone; the call reports that by its result, not by an exception.
    EXPECT_FALSE(DeleteFile("g.txt"));
    ASSERT_TRUE(SetCurrentDir(Saved));
    EXPECT_FALSE(SetCurrentDir(Dir.File("missing")));
    // Has to follow the failed call directly, since another system call could replace the last
    // error.
    EXPECT_EQ(GetLastOSErrorText(), "No such file or directory");
    EXPECT_EQ(GetCurrentDir(), Saved);
}
