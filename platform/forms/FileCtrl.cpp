// TDriveComboBox and TDirectoryListBox over the file system: mount points from /proc/self/mounts,
// directories through std::filesystem.
#include "platform/forms/FileCtrl.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"

namespace orvan {

namespace fs = std::filesystem;

namespace {

// /proc/self/mounts writes blanks and other specials in a path as octal escapes (\040).
String Unescape(const String& S) {
    String R;
    for (std::size_t I = 0; I < S.size(); ++I) {
        // The test I + 3 < S.size() keeps the three digits inside the string. The first digit
        // stops at 3, so the largest escape, \377, is 255 and fits a byte. A backslash that starts
        // no such escape is copied as it stands.
        if (S[I] == '\\' && I + 3 < S.size() && S[I + 1] >= '0' && S[I + 1] <= '3' && S[I + 2] >= '0' &&
            S[I + 2] <= '7' && S[I + 3] >= '0' && S[I + 3] <= '7') {
            // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
            R += static_cast<char>((S[I + 1] - '0') * 64 + (S[I + 2] - '0') * 8 + (S[I + 3] - '0'));
            I += 3;
        } else {
            R += S[I];
        }
    }
    return R;
}

// Compares the whole type name, so a type that is not listed, such as tmpfs, counts as holding
// files.
bool IsPseudoFileSystem(const String& Type) {
    static const std::set<String> Pseudo = {
        "proc",      "sysfs",     "cgroup",   "cgroup2",  "devpts",   "mqueue",     "debugfs", "tracefs",
        "securityfs", "pstore",   "bpf",      "configfs", "fusectl",  "hugetlbfs",  "autofs",  "binfmt_misc",
        "rpc_pipefs", "nsfs",     "efivarfs", "selinuxfs", "devtmpfs", "ramfs"};
    return Pseudo.count(Type) > 0;
}

String Normal(const String& Path) {
    std::error_code Ec;
    // Works on the text alone: "." and ".." are folded without following symbolic links, and the
    // path need not exist. "/home/a/../b/" becomes "/home/b/" here and "/home/b" after the loop
    // below, which leaves a lone "/" in place.
    fs::path P = fs::absolute(fs::path(Path), Ec).lexically_normal();
    String S = P.string();
    while (S.size() > 1 && S.back() == '/') S.pop_back();
    return S;
}

bool IsUnder(const String& Path, const String& Mount) {
    // The root needs its own case: the test below looks for a separator right after the mount's
    // name, and "/" already ends in one. That separator test keeps "/mnt/data2" from counting as
    // under "/mnt/data".
    if (Mount == "/") return true;
    return Path == Mount || (Path.size() > Mount.size() && Path.compare(0, Mount.size(), Mount) == 0 &&
                             Path[Mount.size()] == '/');
}

String MountOf(const String& Path) {
    // Mounts can be nested, so the longest match wins. The mount table is read anew on each call.
    String Best = "/";
    for (const String& M : MountPoints())
        if (IsUnder(Path, M) && M.size() > Best.size()) Best = M;
    return Best;
}

} // namespace

std::vector<String> MountPoints() {
    // The set sorts the paths and merges a point that is mounted twice. If the file cannot be
    // opened, the result is just "/".
    std::set<String> Points = {"/"};
    std::ifstream In("/proc/self/mounts");
    String Line;
    while (std::getline(In, Line)) {
        std::istringstream Words(Line);
        String Device, Point, Type;
        if (!(Words >> Device >> Point >> Type)) continue;
        if (IsPseudoFileSystem(Type)) continue;
        // Unescaping has to follow the split into words, or a blank in the path would cut it in
        // two.
        Point = Unescape(Point);
        std::error_code Ec;
        // With the error code a mount point that cannot be examined is left out instead of
        // raising; one that is a plain file is dropped too.
        if (fs::is_directory(Point, Ec)) Points.insert(Point);
    }
    return {Points.begin(), Points.end()};
}

// --- TDriveComboBox ------------------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(TComponent* AOwner) : TComboBox(AOwner) {
    SetStyle(csDropDownList);
    // The list has to be filled before SetDrive, which looks the mount up among the items and does
    // nothing when it is absent.
    BuildList();
    SetDrive(GetCurrentDir());
    SetOnChange([this](TObject*) { DriveChosen(); });
}

TDriveComboBox::~TDriveComboBox() {
    if (FDirList) RemoveFreeNotification(FDirList);
}

void TDriveComboBox::BuildList() {
    // Remembered by name before Clear, as its index may shift when mounts come or go. If the mount
    // is gone, no item is found for it. The linked directory list is not moved from here.
    const String Current = Drive();
    Items().BeginUpdate();
    Items().Clear();
    for (const String& M : MountPoints()) Items().Add(M);
    Items().EndUpdate();
    if (!Current.empty()) SetItemIndex(Items().IndexOf(Current));
}

String TDriveComboBox::Drive() const {
    return ItemIndex() >= 0 ? const_cast<TDriveComboBox*>(this)->Items().Strings(ItemIndex()) : String();
}

void TDriveComboBox::SetDrive(const String& Value) {
    const String Mount = MountOf(Normal(Value.empty() ? String("/") : Value));
    const int Index = Items().IndexOf(Mount);
    // MountOf reads the current table while the items date from the last BuildList, so a newer
    // mount may be missing here; the choice then stays as it was.
    if (Index < 0 || Index == ItemIndex()) return;
    SetItemIndex(Index);
    DriveChosen();
}

void TDriveComboBox::DriveChosen() {
    // A list that is already somewhere on this mount keeps its directory; only one on another
    // mount is moved to the mount point.
    if (FDirList && FDirList->Drive() != Drive()) FDirList->SetDirectory(Drive());
}

void TDriveComboBox::SetDirList(TDirectoryListBox* Value) {
    if (Value == FDirList) return;
    if (FDirList) RemoveFreeNotification(FDirList);
    FDirList = Value;
    // The new list follows the box at once, not the other way round. FreeNotification is what lets
    // Notification clear FDirList when the list is destroyed first.
    if (Value) {
        FreeNotification(Value);
        DriveChosen();
    }
}

void TDriveComboBox::Notification(TComponent* AComponent, TOperation Operation) {
    TComboBox::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FDirList) FDirList = nullptr;
}

// --- TDirectoryListBox ---------------------------------------------------------------------------------

TDirectoryListBox::TDirectoryListBox(TComponent* AOwner) : TListBox(AOwner) {
    SetOnDblClick([this](TObject*) { OpenCurrent(); });
    SetDirectory(GetCurrentDir());
}

TDirectoryListBox::~TDirectoryListBox() = default;

void TDirectoryListBox::SetDirectory(const String& Value) {
    const String Dir = Normal(Value.empty() ? String("/") : Value);
    std::error_code Ec;
    // Tested before a field is touched, so a failure keeps the old directory and items. The
    // message carries the path as the caller gave it.
    if (!fs::is_directory(Dir, Ec)) throw EInvalidOperation("Directory not found: " + Value);
    const bool Changed = Dir != FDirectory;
    FDirectory = Dir;
    Update();
    // Fired after Update, so the handler sees the new items. Setting the same directory again
    // rereads it without firing.
    if (Changed && FOnChange) FOnChange(this);
}

void TDirectoryListBox::Update() {
    // FPaths and Shown are filled in step, so item i has the path FPaths[i]. For "/home/u" with a
    // subdirectory "a" the paths are "/", "/home", "/home/u" and "/home/u/a", and the names after
    // the root are indented by 2, 4 and 6 blanks.
    FPaths.clear();
    std::vector<String> Shown;
    // The path from the root: "/", then each directory on the way, indented by its depth.
    String Path = "/";
    FPaths.push_back(Path);
    Shown.push_back("/");
    int Depth = 0;
    const fs::path Dir(FDirectory);
    for (const auto& Part : Dir.relative_path()) {
        const String Name = Part.string();
        if (Name.empty()) continue;
        Path = Path == "/" ? "/" + Name : Path + "/" + Name;
        ++Depth;
        FPaths.push_back(Path);
        Shown.push_back(String(static_cast<std::size_t>(Depth) * 2, ' ') + Name);
    }
    std::vector<String> Subdirs;
    std::error_code Ec;
    // An unreadable directory gives no subdirectories, and an error on the way ends the loop with
    // those found so far. The entry test has its own code Ec2, so one bad entry does not stop the
    // listing.
    for (fs::directory_iterator It(Dir, fs::directory_options::skip_permission_denied, Ec), End;
         !Ec && It != End; It.increment(Ec)) {
        std::error_code Ec2;
        if (It->is_directory(Ec2)) Subdirs.push_back(It->path().filename().string());
    }
    std::sort(Subdirs.begin(), Subdirs.end());
    for (const String& Name : Subdirs) {
        FPaths.push_back(FDirectory == "/" ? "/" + Name : FDirectory + "/" + Name);
        Shown.push_back(String(static_cast<std::size_t>(Depth + 1) * 2, ' ') + Name);
    }
    // PathItemCount subtracts this from the size of FPaths, so it must be set before the selection
    // below. In the example above 4 - 1 = 3, and index 2, the current directory, is chosen.
    FSubdirCount = static_cast<int>(Subdirs.size());
    Items().BeginUpdate();
    Items().Clear();
    for (const String& S : Shown) Items().Add(S);
    Items().EndUpdate();
    SetItemIndex(PathItemCount() - 1);
}

String TDirectoryListBox::Drive() const {
    return MountOf(FDirectory);
}

void TDirectoryListBox::SetDrive(const String& Value) {
    // Goes to the mount point itself, not to Value, and stays put when the directory is already on
    // that mount.
    if (MountOf(Normal(Value)) != Drive()) SetDirectory(MountOf(Normal(Value)));
}

String TDirectoryListBox::GetItemPath(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FPaths.size())) return String();
    return FPaths[static_cast<std::size_t>(Index)];
}

void TDirectoryListBox::OpenCurrent() {
    // Has to be a copy: SetDirectory rebuilds FPaths. With nothing chosen the path is empty and
    // nothing happens.
    const String Path = GetItemPath(ItemIndex());
    if (!Path.empty()) SetDirectory(Path);
}

} // namespace orvan
