// The drive and directory lists of folder-choosing dialogs. On this system the "drives" are the
// mount points of the file systems that hold files (from /proc/self/mounts), and the directory list
// shows the directory tree the platform's way: the path from the root down to the current directory,
// then the current directory's subdirectories.
#pragma once

#include <vector>

#include "platform/forms/StdCtrls.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TDirectoryListBox;

// The mount points of the machine's file systems that hold files (pseudo file systems such as proc,
// sysfs or cgroup are left out), sorted; "/" is always among them.
ORVAN_API std::vector<String> MountPoints();

// Lists the mount points; choosing one (by the user or SetDrive) moves the linked directory list to it.
class ORVAN_API TDriveComboBox : public TComboBox {
public:
    explicit TDriveComboBox(TComponent* AOwner);
    ~TDriveComboBox() override;

    // The chosen mount point.
    String Drive() const;
    // Chooses the mount point that holds Value (the longest one that is a prefix of the path).
    void SetDrive(const String& Value);
    TDirectoryListBox* DirList() const { return FDirList; }
    void SetDirList(TDirectoryListBox* Value);
    // Reads the mount points again.
    void BuildList();

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void DriveChosen();
    TDirectoryListBox* FDirList = nullptr;
};

// Lists the directory tree around Directory. Item i has the full path GetItemPath(i); a double click
// (or OpenCurrent) makes the chosen item the Directory. OnChange after Directory changed.
class ORVAN_API TDirectoryListBox : public TListBox {
public:
    explicit TDirectoryListBox(TComponent* AOwner);
    ~TDirectoryListBox() override;

    const String& Directory() const { return FDirectory; }
    // An absolute path (a relative one is taken from the current directory), kept without trailing
    // separator except for "/". A directory that does not exist raises EInvalidOperation
    // "Directory not found: %s" and keeps the old one.
    void SetDirectory(const String& Value);
    // The mount point that holds Directory.
    String Drive() const;
    void SetDrive(const String& Value);
    String GetItemPath(int Index) const;
    // Makes the chosen item the Directory.
    void OpenCurrent();
    // Reads the subdirectories again.
    void Update();
    // Number of items of the path from the root (the rest are subdirectories).
    int PathItemCount() const { return static_cast<int>(FPaths.size()) - FSubdirCount; }
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

private:
    String FDirectory;
    std::vector<String> FPaths; // full path of each item
    int FSubdirCount = 0;
    TNotifyEvent FOnChange;
};

} // namespace orvan
