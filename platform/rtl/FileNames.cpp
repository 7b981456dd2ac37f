// File-name routines over POSIX and Windows-style names, and the file-system queries behind them.
#include "platform/rtl/FileNames.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Library.h"

namespace orvan {

namespace {

// Splits and rebuilds file names as plain text, accepting both slashes and drive letters, and
// wraps the POSIX calls that query and change the file system. The splitting routines share
// LastPathDelimiter, whose result is both a 1-based position and the length of the directory part,
// so path and name cut at the same point and join back without loss. The operations that answer
// bool hand errno to SetLastError when the system call fails, while FileExists and DirectoryExists
// merely answer false.
bool IsSep(char C) {
    return C == '/' || C == '\\';
}

bool HasDriveLetter(const String& S) {
    return S.size() >= 2 && S[1] == ':' && ((S[0] >= 'A' && S[0] <= 'Z') || (S[0] >= 'a' && S[0] <= 'z'));
}

// 1-based position of the last directory separator or of a drive's colon, 0 when none.
std::size_t LastPathDelimiter(const String& S) {
    for (std::size_t I = S.size(); I > 0; --I) {
        if (IsSep(S[I - 1])) return I;
        // A drive's colon ends the path only if no separator follows it: "C:file" splits into "C:"
        // and "file".
        if (I == 2 && HasDriveLetter(S)) return I;
    }
    return 0;
}

bool Exists(const String& Name, bool WantDir) {
    // c_str() would end at an embedded NUL, so the query would be about a different, shorter name.
    if (Name.empty() || Name.find('\0') != String::npos) return false;
    struct stat St {};
    if (::stat(Name.c_str(), &St) != 0) return false;
    // Anything that is not a directory counts as a file, devices and sockets included. stat
    // follows symbolic links, so a dangling link does not exist.
    return WantDir ? S_ISDIR(St.st_mode) : !S_ISDIR(St.st_mode);
}

} // namespace

String ExtractFileDrive(const String& FileName) {
    if (HasDriveLetter(FileName)) return FileName.substr(0, 2);
    if (FileName.size() >= 2 && IsSep(FileName[0]) && IsSep(FileName[1])) {
        // \\server\share: the drive is the server and the share.
        std::size_t I = 2;
        // Counts separators after the leading pair. For \\server\share\dir the scan stops at index
        // 14, the second one, giving \\server\share; \\server alone has none and yields an empty
        // drive.
        int Parts = 0;
        while (I < FileName.size()) {
            if (IsSep(FileName[I]) && ++Parts == 2) break;
            ++I;
        }
        if (Parts >= 1) return FileName.substr(0, I);
    }
    return String();
}

String ExtractFilePath(const String& FileName) {
    return FileName.substr(0, LastPathDelimiter(FileName));
}

String ExtractFileDir(const String& FileName) {
    std::size_t I = LastPathDelimiter(FileName);
    // Drop the final separator unless it is the root ("/", "C:\") or doubled.
    if (I > 1 && IsSep(FileName[I - 1]) && !IsSep(FileName[I - 2]) && !(I == 3 && HasDriveLetter(FileName)))
        --I;
    return FileName.substr(0, I);
}

String ExtractFileName(const String& FileName) {
    return FileName.substr(LastPathDelimiter(FileName));
}

String ExtractFileExt(const String& FileName) {
    const std::size_t NameStart = LastPathDelimiter(FileName);
    const std::size_t Dot = FileName.rfind('.');
    // A dot inside the directory part is no extension: "a.b/c" has its dot at 1 and its name at 4.
    if (Dot == String::npos || Dot < NameStart) return String();
    return FileName.substr(Dot);
}

// Extension is appended as given, so it must bring its own dot; an empty one strips the old
// extension.
String ChangeFileExt(const String& FileName, const String& Extension) {
    const std::size_t NameStart = LastPathDelimiter(FileName);
    const std::size_t Dot = FileName.rfind('.');
    const std::size_t Cut = (Dot == String::npos || Dot < NameStart) ? FileName.size() : Dot;
    return FileName.substr(0, Cut) + Extension;
}

String ChangeFilePath(const String& FileName, const String& Path) {
    return IncludeTrailingPathDelimiter(Path) + ExtractFileName(FileName);
}

String IncludeTrailingPathDelimiter(const String& S) {
    // An empty path stays empty, since a separator added to it would turn a relative name into one
    // at the root.
    if (S.empty() || IsSep(S.back())) return S;
    return S + PathDelim;
}

String ExcludeTrailingPathDelimiter(const String& S) {
    if (!S.empty() && IsSep(S.back())) return S.substr(0, S.size() - 1);
    return S;
}

bool IsPathDelimiter(const String& S, std::size_t Index) {
    return Index >= 1 && Index <= S.size() && IsSep(S[Index - 1]);
}

// Works on the text alone: symbolic links are not resolved and nothing has to exist. "/a/b/../c/"
// becomes "/a/c/".
String ExpandFileName(const String& FileName) {
    if (FileName.empty()) return String();
    if (HasDriveLetter(FileName) || (FileName.size() >= 2 && FileName[0] == '\\' && FileName[1] == '\\'))
        return FileName; // a Windows name has no meaning relative to this machine's directories
    String Full = FileName[0] == '/' ? FileName : IncludeTrailingPathDelimiter(GetCurrentDir()) + FileName;
    std::vector<String> Parts;
    std::size_t I = 0;
    while (I <= Full.size()) {
        std::size_t J = I;
        while (J < Full.size() && !IsSep(Full[J]))
            ++J;
        const String Part = Full.substr(I, J - I);
        if (Part == "..") {
            // At the root there is nothing left to remove, so "/../b" gives "/b".
            if (!Parts.empty()) Parts.pop_back();
        } else if (!Part.empty() && Part != ".") {
            Parts.push_back(Part);
        }
        I = J + 1;
    }
    String R;
    for (const String& P : Parts)
        R += "/" + P;
    if (R.empty() || (IsSep(FileName.back()) && FileName.size() > 1)) R += "/";
    return R;
}

bool FileExists(const String& FileName) {
    return Exists(FileName, false);
}
bool DirectoryExists(const String& Directory) {
    return Exists(Directory, true);
}

bool DeleteFile(const String& FileName) {
    if (::unlink(FileName.c_str()) == 0) return true;
    SetLastError(errno);
    return false;
}

// POSIX rename replaces an existing target file and fails across file systems.
bool RenameFile(const String& OldName, const String& NewName) {
    if (::rename(OldName.c_str(), NewName.c_str()) == 0) return true;
    SetLastError(errno);
    return false;
}

bool CreateDir(const String& Dir) {
    // The process umask reduces these permissions.
    if (::mkdir(Dir.c_str(), 0777) == 0) return true;
    SetLastError(errno);
    return false;
}

bool ForceDirectories(const String& Dir) {
    const String D = ExcludeTrailingPathDelimiter(Dir);
    if (D.empty()) return false;
    if (DirectoryExists(D)) return true;
    const String Parent = ExtractFileDir(D);
    // Parents are made first, by recursion: "a/b" creates "a", then "a/b".
    if (!Parent.empty() && Parent != D && !ForceDirectories(Parent)) return false;
    // The second check accepts a directory that somebody else created after the test above.
    return CreateDir(D) || DirectoryExists(D);
}

bool RemoveDir(const String& Dir) {
    if (::rmdir(Dir.c_str()) == 0) return true;
    SetLastError(errno);
    return false;
}

String GetCurrentDir() {
    std::vector<char> Buf(PATH_MAX);
    while (::getcwd(Buf.data(), Buf.size()) == nullptr) {
        if (errno != ERANGE) {
            SetLastError(errno);
            return String();
        }
        // ERANGE means the path did not fit, so the buffer doubles and the call is repeated.
        Buf.resize(Buf.size() * 2);
    }
    return String(Buf.data());
}

bool SetCurrentDir(const String& Dir) {
    if (Dir.find('\0') == String::npos && ::chdir(Dir.c_str()) == 0) return true;
    // With an embedded NUL chdir was never called, so errno would hold an unrelated value.
    SetLastError(Dir.find('\0') == String::npos ? errno : EINVAL);
    return false;
}

String CreateTempDirectory(const String& Prefix) {
    String Safe;
    // Replacing separators keeps the new directory directly under the base: "a/b" becomes "a_b".
    for (char C : Prefix)
        Safe += ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' ||
                 C == '_')
                    ? C
                    : '_';
    const char* Tmp = std::getenv("TMPDIR");
    String Base = (Tmp && *Tmp && DirectoryExists(Tmp)) ? String(Tmp) : String("/tmp");
    String Template = IncludeTrailingPathDelimiter(Base) + (Safe.empty() ? "orvan" : Safe) + "-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> Buf(Template.begin(), Template.end());
    Buf.push_back('\0');
    if (::mkdtemp(Buf.data()) == nullptr) {
        // Saved at once, because the calls that follow may change errno.
        const int E = errno;
        SetLastError(E);
        throw EOSError("Cannot create a temporary directory in " + Base + ". " + SysErrorMessage(E), E);
    }
    return String(Buf.data());
}

} // namespace orvan
