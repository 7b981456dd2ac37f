// File-name routines and the current directory. Names may be POSIX ("/data/x.db") or Windows style
// ("C:\data\x.db", "\\server\share\x.db"): both '/' and '\' separate directories; PathDelim is '/'.
#pragma once

#include "platform/rtl/Strings.h"

namespace orvan {

inline constexpr char PathDelim = '/';
inline constexpr char DriveDelim = ':';
inline constexpr char PathSep = ':';

// "C:" of "C:\data\x.db", "\\server\share" of a UNC name, "" otherwise.
String ExtractFileDrive(const String& FileName);
// Everything up to and including the last separator (or the drive colon).
String ExtractFilePath(const String& FileName);
// As ExtractFilePath without the final separator, unless it is the root ("/", "C:\").
String ExtractFileDir(const String& FileName);
String ExtractFileName(const String& FileName);
// ".db" including the dot; "" when the name part has no dot.
String ExtractFileExt(const String& FileName);
// Replaces (or appends) the extension of the name part; Extension includes its dot or is "".
String ChangeFileExt(const String& FileName, const String& Extension);
String ChangeFilePath(const String& FileName, const String& Path);
// Appends PathDelim unless S already ends in '/' or '\'. "" stays "" (a bare "/" would name the root).
String IncludeTrailingPathDelimiter(const String& S);
String ExcludeTrailingPathDelimiter(const String& S);
bool IsPathDelimiter(const String& S, std::size_t Index); // 1-based Index
// Absolute, normalised form of a name relative to the current directory ("." and ".." folded).
String ExpandFileName(const String& FileName);

bool FileExists(const String& FileName); // a file, not a directory
bool DirectoryExists(const String& Directory);
bool DeleteFile(const String& FileName);
bool RenameFile(const String& OldName, const String& NewName);
bool CreateDir(const String& Dir);
bool ForceDirectories(const String& Dir);
bool RemoveDir(const String& Dir);

// The process's current directory; SetCurrentDir answers false (errno kept for GetLastError) on failure.
String GetCurrentDir();
bool SetCurrentDir(const String& Dir);

// A fresh, empty directory under the system's temporary directory (mkdtemp), for callers that need one.
String CreateTempDirectory(const String& Prefix = "orvan");

} // namespace orvan
