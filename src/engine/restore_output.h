// Where restored files go: folders created level by level below the folder the
// user chose, and output files under names that exist nowhere yet.
//
// Names come from the scanned disk and are outside input: every component
// below the chosen folder is cleaned by CleanPathComponent, paths are built
// from the list of components (never by splitting a joined text), nothing is
// created outside the chosen folder, and an existing file or symlink is never
// overwritten or followed. Everything below the chosen folder is made from
// descriptors (mkdirat/openat with O_NOFOLLOW), never looked up by path, so
// a folder may lie deeper than a path may be long. A failed creation of an
// output file or folder, or a failed write, flush or close, is the
// destination's failure (Win32FromWriteErrno), never reported as a read of
// the volume.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win_types.h"

class DisplayEntry;
class RestoreSession;
struct RestoreFolder;

// Whether a folder the restore is about to write in, given by its descriptor,
// lies on the volume being scanned (the destination guard's judgement).
using FolderOnScannedVolume = std::function<bool(int folderFd)>;

// The folder a restored file goes to.
struct RestoreTarget {
    std::string folder;                    // the chosen folder (a Linux path, UTF-8)
    std::vector<std::wstring> subfolders;  // folder names from the disk below it, in order
    // The restore job's session on `folder`; without one the file gets a
    // session of its own (and `folder` is opened for it alone).
    RestoreSession* session = nullptr;
    // Instead of `subfolders`: the folder on the scanned disk that the file
    // lies in. Its folders below the scan root (the folder without a parent)
    // are made below `folder`, each under its trimmed name; a session knows
    // each one again by its entry, so a file costs only the folders new to it.
    const DisplayEntry* source = nullptr;
};

// One component from the disk as a safe Linux name (UTF-8): '/', '\', NUL,
// control characters and lone surrogates become '_'; trailing blanks and dots
// are dropped (Windows drops them, Linux would keep them); an empty result
// becomes "_"; one longer than 255 bytes is cut, keeping its extension and
// room for "(999999)".
std::string CleanPathComponent(const std::wstring& name);

// The name with ':', '*', '?', '"', '<', '>' and '|' made '_': what a FAT,
// exFAT or NTFS destination accepts.
std::string WithoutReservedCharacters(const std::string& name);

// "name(N).ext" for N = 1...; the split is at the last '.' of the name, a name
// without '.' takes "(N)" at its end.
std::string NumberedName(const std::string& name, int n);

// The one routine that picks a free name, for files and folders alike: tries
// `name` when `first` is 0, then its "(N)" names from N = max(first, 1) up to
// 999999 (cut to fit 255 bytes), asking `claim` for each. `claim` returns 0
// when it took the name, EEXIST when the name is taken, or another errno,
// which ends the search. 0 with `taken` = the N used (0: the name itself), or
// the errno; EEXIST when every name is taken.
int ClaimUniqueName(const std::string& name, int first, const std::function<int(const std::string&)>& claim,
                    int& taken);

class CDiskObject {
public:
    virtual ~CDiskObject() = default;

    void ClearError() { m_strError.clear(); }
    void SetInternalErrorMessage();
    // The code's text without surrounding white space, then a blank and the path.
    void SetSystemErrorMessage(DWORD code, const std::wstring& path);

    // Whether `path` names an existing directory (symlinks are not followed).
    BOOL DirectoryExists(const std::string& path);
    // Whether `path` names an existing entry of any kind (symlinks are not followed).
    BOOL FileExists(const std::string& path);

    std::wstring m_strError;
};

// The first of `path`, then its "(N)" names (N = 1...999999), that names no
// existing entry (tested with `disk`, symlinks not followed); empty when all
// are taken. Only a hint: a restore claims its names with O_EXCL instead.
std::string MakeUniqueFileName(const std::string& path, CDiskObject* disk);

// An output file, created by a RestoreSession with O_CREAT|O_EXCL|O_NOFOLLOW.
// Writes are gathered into large pieces before they reach the file.
class RestoreOutputFile {
public:
    RestoreOutputFile() = default;
    RestoreOutputFile(const RestoreOutputFile&) = delete;
    RestoreOutputFile& operator=(const RestoreOutputFile&) = delete;
    // Keeps what was written (see Abandon).
    ~RestoreOutputFile();

    // Creates the file for the disk name `name` in `folder` (created if
    // missing), through a session of its own. 0 or the code.
    DWORD Create(const std::string& folder, const std::wstring& name);
    // Writes all of `data`; 0 or the code.
    DWORD Write(std::span<const std::uint8_t> data);
    // Writes what is gathered and closes the file; 0 or the code.
    DWORD Finish();
    // A restore that failed part way: what reached the file stays, under its
    // name (true); a file that nothing reached is deleted (false).
    bool Abandon();
    // Closes and deletes the file.
    void Discard();

    bool IsOpen() const { return m_fd >= 0; }
    // The whole path, for tests and messages; of a session's file, only while
    // the session lives.
    std::string Path() const;
    const std::string& Name() const { return m_name; }  // as created in its folder

private:
    friend class RestoreSession;
    // `dirFd` is the folder the file was made in, lent by a session, which
    // holds it until its next CreateFile; `folder` is that folder's record.
    void Adopt(int fd, int dirFd, const RestoreFolder* folder, std::string name);
    DWORD Flush();
    void CloseAll();

    int m_fd = -1;
    int m_dirFd = -1;    // the folder the file was created in, for a safe unlink
    bool m_bOwnDir = false;
    std::string m_name;  // the created name within that folder
    const RestoreFolder* m_folder = nullptr;  // the session's record of the folder, or null:
    std::string m_path;                       // then the whole path
    std::uint64_t m_written = 0;  // bytes that reached the file
    std::vector<std::uint8_t> m_pending;
};

// One restore job's hold on its destination. The chosen folder is opened (its
// missing levels created, symlinks and ".." the user named followed as the
// kernel follows them, levels only passed through opened with O_PATH) once,
// at the first file, and held open for the job: swapping it for a symlink
// later redirects nothing. Given a judge, each folder a file is written in is
// judged by its descriptor as it is opened (a folder on the chosen folder's
// device only once, with the chosen folder), and so is each folder a missing
// level is made in: one on the scanned volume gets nothing, and its files
// fail with ERROR_SAME_DRIVE. Folders below the chosen one are made from its
// descriptor; the names they got (a "(N)" name where a file was in the way)
// are kept for the job, and so is the last "(N)" taken per folder and name,
// so the next file of a taken name starts there.
//
// Each folder is kept as its parent and its own name, and only the folder of
// the last file is held open: the next one is reached from it, up by ".."
// (checked to be the folder recorded above) and down by name, or down from
// the chosen folder when that is shorter. Going from folder to folder in the
// order of a tree walk so costs a number of steps linear in the tree, and two
// descriptors are open however deep the folders lie.
class RestoreSession {
public:
    // `throughFolders` says whether the chosen folder's file system (FUSE)
    // is served through folders its server holds, where a mount below may
    // appear at any time: then each of its folders is judged too, though it
    // has the chosen folder's device. Unset: so for every FUSE file system.
    explicit RestoreSession(std::string chosenFolder, FolderOnScannedVolume onScanned = {},
                            FolderOnScannedVolume throughFolders = {});
    ~RestoreSession();
    RestoreSession(const RestoreSession&) = delete;
    RestoreSession& operator=(const RestoreSession&) = delete;

    // Creates the output file for the disk name `name` in the folder that the
    // disk names `subfolders` lead to below the chosen folder. `out` borrows
    // the session's hold on that folder: finish or abandon it before the next
    // file (a file still open then is finished) and before the session goes.
    // 0 or the code:
    // the chosen folder's own failure for every file when it cannot be opened
    // or made, or lies on the scanned volume; ERROR_WRITE_FAULT when every
    // "(N)" name is taken.
    DWORD CreateFile(const std::vector<std::wstring>& subfolders, const std::wstring& name, RestoreOutputFile& out);
    // The same in the folder made for `source` (see RestoreTarget::source);
    // null: the chosen folder.
    DWORD CreateFile(const DisplayEntry* source, const std::wstring& name, RestoreOutputFile& out);

    // The path (below the chosen folder, '/'-separated) that `subfolders`
    // were last created or found under; for tests and messages.
    std::string FolderPath(const std::vector<std::wstring>& subfolders) const;

    // Folder levels opened, made or climbed so far: the work the job's
    // folders cost (for tests).
    std::uint64_t LevelsWalked() const { return m_levelsWalked; }

    // Set by WriteRestoredFile when a file that failed part way was kept: its
    // name as written, which the report shows. Cleared by each CreateFile.
    const std::string& KeptName() const { return m_kept; }
    void NoteKept(std::string name) { m_kept = std::move(name); }

private:
    DWORD OpenChosen();
    DWORD Enter(const std::vector<std::wstring>& subfolders);
    DWORD Enter(const DisplayEntry* source);
    DWORD MoveTo(RestoreFolder* target);
    DWORD Descend(const std::string& clean, RestoreFolder*& made);
    DWORD CreateIn(const std::wstring& name, RestoreOutputFile& out);
    // Takes a name for `clean` in `parent` (open as `dirFd`): a folder
    // (`fdOut` its descriptor) or a new file. 0 or an errno.
    int Claim(RestoreFolder& parent, int dirFd, const std::string& clean, bool folder, std::string& written,
              int& fdOut);
    void SetCurrent(RestoreFolder* folder, int fd);
    // 0, or ERROR_SAME_DRIVE when the folder open as `fd` lies on the scanned volume.
    DWORD Judge(int fd) const;

    std::string m_chosen;
    FolderOnScannedVolume m_onScanned;
    FolderOnScannedVolume m_throughFolders;
    dev_t m_chosenDevice = 0;  // judged with the chosen folder
    bool m_judgeChosenDevice = false;  // its folders are judged each (a passthrough FUSE)
    bool m_bOpened = false;
    DWORD m_openCode = 0;
    int m_rootFd = -1;
    std::vector<std::unique_ptr<RestoreFolder>> m_folders;  // every folder record; the first is the chosen folder
    std::unordered_map<const DisplayEntry*, RestoreFolder*> m_bySource;
    RestoreFolder* m_current = nullptr;  // the folder of the last file, held open as m_currentFd
    int m_currentFd = -1;
    std::uint64_t m_levelsWalked = 0;
    std::string m_kept;
};

// Writes one file through `write`, which is handed the open output: into the
// target's session when it has one, else into a session for this file alone.
// A write that fails part way keeps what was written; one that wrote nothing
// leaves nothing. 0 or the code; `disk` gets the failure's text.
template <class WriteFn>
DWORD WriteRestoredFile(CDiskObject& disk, const RestoreTarget& target, const std::wstring& name, WriteFn&& write)
{
    disk.ClearError();
    std::unique_ptr<RestoreSession> own;
    RestoreSession* session = target.session;
    if (!session) {
        own = std::make_unique<RestoreSession>(target.folder);
        session = own.get();
    }
    RestoreOutputFile out;
    DWORD code = target.source ? session->CreateFile(target.source, name, out)
                               : session->CreateFile(target.subfolders, name, out);
    if (code == 0) {
        code = write(out);
        if (code == 0)
            code = out.Finish();
        if (code != 0 && out.Abandon())
            session->NoteKept(out.Name());
    }
    if (code != 0)
        disk.SetSystemErrorMessage(code, std::wstring(name));
    return code;
}
