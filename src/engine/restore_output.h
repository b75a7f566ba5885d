// Where restored files go: folders created level by level below the folder the
// user chose, and output files under names that exist nowhere yet.
//
// Names come from the scanned disk and are outside input: every component
// below the chosen folder is cleaned by CleanPathComponent, paths are built
// from the list of components (never by splitting a joined text), nothing is
// created outside the chosen folder, and an existing file or symlink is never
// overwritten or followed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

// The folder a restored file goes to.
struct RestoreTarget {
    std::string folder;                    // the chosen folder (a Linux path, UTF-8)
    std::vector<std::wstring> subfolders;  // folder names from the disk below it, in order
};

// One component from the disk as a safe Linux name (UTF-8): '/', '\', NUL,
// control characters and lone surrogates become '_'; an empty (after
// trimming), "." or ".." component gets a '_' in front; one longer than 255
// bytes is cut, keeping its extension and room for "(999999)".
std::string CleanPathComponent(const std::wstring& name);

// A folder made by CreateTargetFolder, held open: the output file is created
// in it by descriptor, so a level swapped for a symlink after it was made is
// never followed.
class OutputFolder {
public:
    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder() { Close(); }

    // Takes ownership of `fd`, an open folder known by `path`.
    void Reset(int fd, std::string path);
    void Close();
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }  // for messages only

private:
    int m_fd = -1;
    std::string m_path;
};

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
    // Creates `target`'s folders level by level below target.folder, which must
    // exist. On success `out` holds the final folder open. A level that exists
    // as a directory is used; anything else in its way (a file, a symlink)
    // fails. 0 or the failure's code, with m_strError set.
    DWORD CreateTargetFolder(const RestoreTarget& target, OutputFolder& out);

    std::wstring m_strError;
};

// "name(N).ext" for N = 1...; the split is at the last '.' of the name, a name
// without '.' takes "(N)" at its end.
std::string NumberedName(const std::string& name, int n);

// The first of `path`, then its "(N)" names (N = 1...999999), that names no
// existing entry (tested with `disk`, symlinks not followed); empty when all
// are taken. Only a hint: RestoreOutputFile::Create claims a name without a race.
std::string MakeUniqueFileName(const std::string& path, CDiskObject* disk);

// An output file created with O_CREAT|O_EXCL|O_NOFOLLOW. When the name exists,
// the next free "(N)" name (N up to 999999) is taken.
class RestoreOutputFile {
public:
    RestoreOutputFile() = default;
    RestoreOutputFile(const RestoreOutputFile&) = delete;
    RestoreOutputFile& operator=(const RestoreOutputFile&) = delete;
    ~RestoreOutputFile();

    // Creates the file for the disk name `name` in `folder` (from
    // CreateTargetFolder). 0 or the code (ERROR_WRITE_FAULT when every
    // numbered name is taken).
    DWORD Create(const OutputFolder& folder, const std::wstring& name);
    // The same in an existing folder given by its path.
    DWORD Create(const std::string& folder, const std::wstring& name);
    // Writes all of `data`; 0 or the code.
    DWORD Write(std::span<const std::uint8_t> data);
    // Closes the file; 0 or the code of a failed close. Call once all is written.
    DWORD Finish();
    // Closes and deletes a file that could not be written completely.
    void Discard();

    const std::string& Path() const { return m_path; }

private:
    void CloseAll();

    int m_fd = -1;
    int m_dirFd = -1;    // the folder the file was created in, for a safe unlink
    std::string m_name;  // the created name within that folder
    std::string m_path;
};

// Creates the target folder and writes one file through `write`, which is
// handed the open output. On any failure the partial file is removed.
// 0 or the code.
template <class WriteFn>
DWORD WriteRestoredFile(CDiskObject& disk, const RestoreTarget& target, const std::wstring& name, WriteFn&& write)
{
    OutputFolder folder;
    DWORD code = disk.CreateTargetFolder(target, folder);
    if (code != 0)
        return code;
    RestoreOutputFile out;
    code = out.Create(folder, name);
    if (code != 0)
        return code;
    code = write(out);
    if (code == 0)
        code = out.Finish();
    if (code != 0)
        out.Discard();
    return code;
}
