#include "engine/restore_output.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"
#include "platform/win_error.h"

namespace {

// Linux limit of one path component, in bytes.
constexpr std::size_t kMaxComponent = 255;
// Room kept for the longest "(N)" suffix.
constexpr std::size_t kSuffixRoom = 8;  // "(999999)"
constexpr int kMaxNumber = 999999;

bool IsUnsafeChar(wchar_t ch)
{
    auto cp = static_cast<std::uint32_t>(ch);
    return cp == L'/' || cp == L'\\' || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || IsSurrogate(ch) ||
           cp > 0x10FFFF;
}

// Cuts `name` to at most `limit` bytes on a character boundary, keeping its
// extension when that leaves room for at least one character before it.
std::string CutToFit(const std::string& name, std::size_t limit)
{
    if (name.size() <= limit)
        return name;
    std::string ext;
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot + 4 <= limit)
        ext = name.substr(dot);
    std::size_t keep = limit - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep) + ext;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// A folder that is missing reads as "path not found", not "file not found".
DWORD FolderCode(int err)
{
    return err == ENOENT ? ERROR_PATH_NOT_FOUND : Win32FromErrno(err);
}

int OpenFolder(int at, const char* path, bool followLast)
{
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::openat(at, path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::string CleanPathComponent(const std::wstring& name)
{
    std::wstring safe = name;
    for (wchar_t& ch : safe) {
        if (IsUnsafeChar(ch))
            ch = L'_';
    }
    bool blank = true;
    for (wchar_t ch : safe) {
        if (!IsWideSpace(ch)) {
            blank = false;
            break;
        }
    }
    std::string out = Utf8FromWide(safe);
    if (blank || out == "." || out == "..")
        out.insert(out.begin(), '_');
    if (out.size() > kMaxComponent)
        out = CutToFit(out, kMaxComponent - kSuffixRoom);
    return out;
}

void OutputFolder::Reset(int fd, std::string path)
{
    Close();
    m_fd = fd;
    m_path = std::move(path);
}

void OutputFolder::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

void CDiskObject::SetInternalErrorMessage()
{
    m_strError = L"CDiskObject internal error - check call parameters";
}

void CDiskObject::SetSystemErrorMessage(DWORD code, const std::wstring& path)
{
    std::wstring text = Win32ErrorText(code);
    std::size_t first = 0;
    while (first < text.size() && IsWideSpace(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && IsWideSpace(text[last - 1]))
        --last;
    m_strError = text.substr(first, last - first);
    if (!path.empty())
        m_strError += L" " + path;
}

namespace {

// lstat of a path that must not be empty; false for an empty one, with the error set.
bool LstatPath(CDiskObject& disk, const std::string& path, struct stat& st)
{
    disk.ClearError();
    if (path.empty()) {
        disk.SetInternalErrorMessage();
        return false;
    }
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

BOOL CDiskObject::DirectoryExists(const std::string& path)
{
    struct stat st;
    return LstatPath(*this, path, st) && S_ISDIR(st.st_mode);
}

BOOL CDiskObject::FileExists(const std::string& path)
{
    struct stat st;
    return LstatPath(*this, path, st);
}

DWORD CDiskObject::CreateTargetFolder(const RestoreTarget& target, OutputFolder& out)
{
    ClearError();
    out.Close();
    if (target.folder.empty()) {
        SetInternalErrorMessage();
        return ERROR_INVALID_PARAMETER;
    }
    // The chosen folder itself may be reached through a symlink the user picked;
    // every level below it is ours and is never followed.
    int fd = OpenFolder(AT_FDCWD, target.folder.c_str(), true);
    if (fd < 0) {
        DWORD code = FolderCode(errno);
        SetSystemErrorMessage(code, WideFromUtf8(target.folder));
        return code;
    }
    std::string path = target.folder;
    for (const std::wstring& level : target.subfolders) {
        std::string name = CleanPathComponent(level);
        path = JoinPath(path, name);
        int err = 0;
        if (::mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST)
            err = errno;
        int next = err == 0 ? OpenFolder(fd, name.c_str(), false) : -1;
        if (next < 0 && err == 0)
            err = errno;
        ::close(fd);
        if (next < 0) {
            DWORD code = FolderCode(err);
            SetSystemErrorMessage(code, WideFromUtf8(path));
            return code;
        }
        fd = next;
    }
    out.Reset(fd, path);
    return ERROR_SUCCESS;
}

std::string NumberedName(const std::string& name, int n)
{
    std::string number = "(";
    number += std::to_string(n);
    number += ')';
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

std::string MakeUniqueFileName(const std::string& path, CDiskObject* disk)
{
    CDiskObject local;
    CDiskObject& test = disk ? *disk : local;
    if (!test.FileExists(path))
        return path;
    // Only the name after the last '/' is numbered: a '.' in a folder never counts.
    std::size_t slash = path.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string folder = path.substr(0, start);
    std::string name = path.substr(start);
    for (int n = 1; n <= kMaxNumber; ++n) {
        std::string candidate = folder + NumberedName(name, n);
        if (!test.FileExists(candidate))
            return candidate;
    }
    return std::string();
}

RestoreOutputFile::~RestoreOutputFile()
{
    CloseAll();
}

void RestoreOutputFile::CloseAll()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    m_fd = -1;
    m_dirFd = -1;
}

DWORD RestoreOutputFile::Create(const std::string& folder, const std::wstring& name)
{
    CloseAll();
    m_name.clear();
    m_path.clear();
    if (folder.empty())
        return ERROR_INVALID_PARAMETER;
    int fd = OpenFolder(AT_FDCWD, folder.c_str(), true);
    if (fd < 0)
        return FolderCode(errno);
    OutputFolder open;
    open.Reset(fd, folder);
    return Create(open, name);
}

DWORD RestoreOutputFile::Create(const OutputFolder& folder, const std::wstring& name)
{
    CloseAll();
    m_name.clear();
    m_path.clear();
    if (folder.Fd() < 0)
        return ERROR_INVALID_PARAMETER;
    m_dirFd = ::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0);
    if (m_dirFd < 0)
        return Win32FromErrno(errno);

    const std::string clean = CleanPathComponent(name);
    // O_EXCL claims a name atomically: another writer, an existing file or a
    // planted symlink makes us move on to the next number instead.
    for (int n = 0; n <= kMaxNumber; ++n) {
        std::string candidate = clean;
        if (n > 0) {
            candidate = NumberedName(clean, n);
            if (candidate.size() > kMaxComponent) {
                std::size_t suffix = candidate.size() - clean.size();
                candidate = NumberedName(CutToFit(clean, kMaxComponent - suffix), n);
            }
        }
        int fd;
        do {
            fd = ::openat(m_dirFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            m_fd = fd;
            m_name = candidate;
            m_path = JoinPath(folder.Path(), candidate);
            return ERROR_SUCCESS;
        }
        if (errno != EEXIST) {
            DWORD code = Win32FromErrno(errno);
            CloseAll();
            return code;
        }
    }
    CloseAll();
    return ERROR_WRITE_FAULT;
}

DWORD RestoreOutputFile::Write(std::span<const std::uint8_t> data)
{
    if (m_fd < 0)
        return ERROR_INVALID_HANDLE;
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(m_fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Win32FromErrno(errno);
        }
        if (n == 0)
            return ERROR_WRITE_FAULT;
        done += static_cast<std::size_t>(n);
    }
    return ERROR_SUCCESS;
}

DWORD RestoreOutputFile::Finish()
{
    if (m_fd < 0)
        return ERROR_INVALID_HANDLE;
    int fd = m_fd;
    m_fd = -1;
    // The data may only reach the disk on close (network and FUSE folders).
    if (::close(fd) != 0 && errno != EINTR)
        return Win32FromErrno(errno);
    return ERROR_SUCCESS;
}

void RestoreOutputFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_dirFd >= 0 && !m_name.empty())
        ::unlinkat(m_dirFd, m_name.c_str(), 0);
    m_name.clear();
    m_path.clear();
    CloseAll();
}
