// File-name routines and the current directory. Names may be POSIX ("/data/x.db") or Windows style
// ("C:\data\x.db", "\\server\share\x.db"): both '/' and '\' separate directories; PathDelim is '/'.
#pragma once

#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

inline constexpr char PathDelim = '/';
inline constexpr char DriveDelim = ':';
inline constexpr char PathSep = ':';

// "C:" of "C:\data\x.db", "\\server\share" of a UNC name, "" otherwise.
ORVAN_API String ExtractFileDrive(const String& FileName);
// Everything up to and including the last separator (or the drive colon).
ORVAN_API String ExtractFilePath(const String& FileName);
// As ExtractFilePath without the final separator, unless it is the root ("/", "C:\").
ORVAN_API String ExtractFileDir(const String& FileName);
ORVAN_API String ExtractFileName(const String& FileName);
// ".db" including the dot; "" when the name part has no dot.
ORVAN_API String ExtractFileExt(const String& FileName);
// Replaces (or appends) the extension of the name part; Extension includes its dot or is "".
ORVAN_API String ChangeFileExt(const String& FileName, const String& Extension);
ORVAN_API String ChangeFilePath(const String& FileName, const String& Path);
// Appends PathDelim unless S already ends in '/' or '\'. "" stays "" (a bare "/" would name the root).
ORVAN_API String IncludeTrailingPathDelimiter(const String& S);
ORVAN_API String ExcludeTrailingPathDelimiter(const String& S);
ORVAN_API bool IsPathDelimiter(const String& S, std::size_t Index); // 1-based Index
// Absolute, normalised form of a name relative to the current directory ("." and ".." folded).
ORVAN_API String ExpandFileName(const String& FileName);

ORVAN_API bool FileExists(const String& FileName); // a file, not a directory
ORVAN_API bool DirectoryExists(const String& Directory);
ORVAN_API bool DeleteFile(const String& FileName);
ORVAN_API bool RenameFile(const String& OldName, const String& NewName);
ORVAN_API bool CreateDir(const String& Dir);
ORVAN_API bool ForceDirectories(const String& Dir);
ORVAN_API bool RemoveDir(const String& Dir);

// The process's current directory; SetCurrentDir answers false (errno kept for GetLastError) on failure.
ORVAN_API String GetCurrentDir();
ORVAN_API bool SetCurrentDir(const String& Dir);

// A fresh, empty directory under the system's temporary directory (mkdtemp), for callers that need one.
ORVAN_API String CreateTempDirectory(const String& Prefix = "orvan");

} // namespace orvan
