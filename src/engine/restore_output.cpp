#include "engine/restore_output.h"

#include <algorithm>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <unordered_map>

#include "engine/entry_model.h"
#include "platform/folder_walk.h"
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

void DropTrailingBlanksAndDots(std::string& name)
{
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
}

bool IsReservedChar(char ch)
{
    return ch == ':' || ch == '*' || ch == '?' || ch == '"' || ch == '<' || ch == '>' || ch == '|';
}

bool HasReservedChar(const std::string& name)
{
    for (char ch : name) {
        if (IsReservedChar(ch))
            return true;
    }
    return false;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// A folder that is missing reads as "path not found", not "file not found";
// an I/O error here is the destination's, never a read of the volume.
DWORD FolderCode(int err)
{
    return err == ENOENT ? ERROR_PATH_NOT_FOUND : Win32FromWriteErrno(err);
}

// A folder of the session's own, by a name that is never followed (a symlink
// there fails with ENOTDIR). Only used as the folder of *at() calls: O_PATH.
int OpenFolder(int at, const char* path)
{
    int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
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
    std::string out = Utf8FromWide(safe);
    DropTrailingBlanksAndDots(out);
    if (out.size() > kMaxComponent) {
        out = CutToFit(out, kMaxComponent - kSuffixRoom);
        DropTrailingBlanksAndDots(out);
    }
    if (out.empty())
        out.push_back('_');
    return out;
}

std::string WithoutReservedCharacters(const std::string& name)
{
    std::string out = name;
    for (char& ch : out) {
        if (IsReservedChar(ch))
            ch = '_';
    }
    return out;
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

int ClaimUniqueName(const std::string& name, int first, const std::function<int(const std::string&)>& claim,
                    int& taken)
{
    for (int n = std::max(first, 0); n <= kMaxNumber; ++n) {
        std::string candidate = name;
        if (n > 0) {
            candidate = NumberedName(name, n);
            if (candidate.size() > kMaxComponent) {
                std::size_t suffix = candidate.size() - name.size();
                candidate = NumberedName(CutToFit(name, kMaxComponent - suffix), n);
            }
        }
        int err = claim(candidate);
        if (err == 0) {
            taken = n;
            return 0;
        }
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

std::string MakeUniqueFileName(const std::string& path, CDiskObject* disk)
{
    CDiskObject local;
    CDiskObject& test = disk ? *disk : local;
    // Only the name after the last '/' is numbered: a '.' in a folder never counts.
    std::size_t slash = path.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = path.substr(0, start);
    std::string result;
    int taken = 0;
    int err = ClaimUniqueName(path.substr(start), 0,
                              [&](const std::string& candidate) {
                                  if (test.FileExists(folder + candidate))
                                      return EEXIST;
                                  result = folder + candidate;
                                  return 0;
                              },
                              taken);
    return err == 0 ? result : std::string();
}

// ---------------------------------------------------------------- output file

namespace {

// Writes are gathered up to this size before they reach the file.
constexpr std::size_t kGatherBytes = std::size_t(1) << 20;

// Writes all of `data`; `written` grows by what reached the file, also on a failure.
DWORD WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t& written)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Win32FromWriteErrno(errno);
        }
        if (n == 0)
            return ERROR_WRITE_FAULT;
        done += static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
    }
    return ERROR_SUCCESS;
}

}  // namespace

RestoreOutputFile::~RestoreOutputFile()
{
    Abandon();
}

void RestoreOutputFile::CloseAll()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dirFd >= 0 && m_bOwnDir)
        ::close(m_dirFd);
    m_fd = -1;
    m_dirFd = -1;
    m_bOwnDir = false;
    m_pending.clear();
}

void RestoreOutputFile::Adopt(int fd, int dirFd, const RestoreFolder* folder, std::string name)
{
    CloseAll();
    m_fd = fd;
    m_dirFd = dirFd;
    m_bOwnDir = false;
    m_folder = folder;
    m_name = std::move(name);
    m_path.clear();
    m_written = 0;
}

DWORD RestoreOutputFile::Create(const std::string& folder, const std::wstring& name)
{
    Abandon();
    m_name.clear();
    m_path.clear();
    RestoreSession session(folder);
    DWORD code = session.CreateFile(std::vector<std::wstring>(), name, *this);
    if (code != ERROR_SUCCESS)
        return code;
    // The session goes now: the file keeps a hold on its folder of its own.
    m_dirFd = ::fcntl(m_dirFd, F_DUPFD_CLOEXEC, 0);
    m_bOwnDir = m_dirFd >= 0;
    m_path = JoinPath(folder, m_name);
    m_folder = nullptr;
    return ERROR_SUCCESS;
}

DWORD RestoreOutputFile::Flush()
{
    if (m_pending.empty())
        return ERROR_SUCCESS;
    DWORD code = WriteAll(m_fd, m_pending.data(), m_pending.size(), m_written);
    m_pending.clear();
    return code;
}

DWORD RestoreOutputFile::Write(std::span<const std::uint8_t> data)
{
    if (m_fd < 0)
        return ERROR_INVALID_HANDLE;
    if (m_pending.size() + data.size() < kGatherBytes) {
        m_pending.insert(m_pending.end(), data.begin(), data.end());
        return ERROR_SUCCESS;
    }
    DWORD code = Flush();
    if (code != ERROR_SUCCESS)
        return code;
    if (data.size() >= kGatherBytes)
        return WriteAll(m_fd, data.data(), data.size(), m_written);
    m_pending.assign(data.begin(), data.end());
    return ERROR_SUCCESS;
}

DWORD RestoreOutputFile::Finish()
{
    if (m_fd < 0)
        return ERROR_INVALID_HANDLE;
    // On a failure the file stays as it is, for Abandon to keep or remove.
    if (DWORD code = Flush(); code != ERROR_SUCCESS)
        return code;
    int fd = m_fd;
    m_fd = -1;
    // The data may only reach the disk on close (network and FUSE folders).
    if (::close(fd) != 0 && errno != EINTR)
        return Win32FromWriteErrno(errno);
    CloseAll();
    m_name.clear();  // finished: nothing of it is removed any more
    return ERROR_SUCCESS;
}

bool RestoreOutputFile::Abandon()
{
    if (m_fd >= 0)
        Flush();
    if (m_written == 0) {
        Discard();
        return false;
    }
    CloseAll();
    return true;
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
    m_folder = nullptr;
    CloseAll();
}

// ---------------------------------------------------------------- session

// A folder of the session: made, or found, below the chosen folder.
struct RestoreFolder {
    RestoreFolder* parent = nullptr;  // null for the chosen folder
    std::string name;                 // as made on disk; the chosen folder's path for the chosen folder
    std::size_t depth = 0;            // levels below the chosen folder
    dev_t dev = 0;                    // identity when it was made or first opened
    ino_t ino = 0;
    std::unordered_map<std::string, RestoreFolder*> children;  // by cleaned disk name
    // Names taken more than once in this folder: the last "(N)" taken, by the name first tried.
    std::unordered_map<std::string, int> lastNumber;
};

namespace {

// The folder's whole path: the chosen folder's, then the names below it.
std::string PathOf(const RestoreFolder* folder)
{
    std::vector<const RestoreFolder*> chain;
    for (; folder; folder = folder->parent)
        chain.push_back(folder);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path = path.empty() ? (*it)->name : JoinPath(path, (*it)->name);
    return path;
}

void RecordIdentity(RestoreFolder& folder, int fd)
{
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        folder.dev = st.st_dev;
        folder.ino = st.st_ino;
    }
}

bool IsFolder(const RestoreFolder& folder, int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_dev == folder.dev && st.st_ino == folder.ino;
}

// The mount a folder lies on, where the kernel says.
struct MountOfFolder {
    bool known = false;
    std::uint64_t device = 0, mount = 0;
    bool operator==(const MountOfFolder&) const = default;
};

MountOfFolder MountOf(int fd)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return {};
    return MountOfFolder{true, (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor, sx.stx_mnt_id};
}

// What statfs says of a FUSE file system.
constexpr long kFuseMagic = 0x65735546;

// The entries above a folder hold no loop (the readers build a tree); the
// climb up them is bounded all the same.
constexpr std::size_t kMaxSourceDepth = std::size_t(1) << 24;

}  // namespace

std::string RestoreOutputFile::Path() const
{
    return m_folder ? JoinPath(PathOf(m_folder), m_name) : m_path;
}

RestoreSession::RestoreSession(std::string chosenFolder, FolderOnScannedVolume onScanned,
                               FolderOnScannedVolume throughFolders)
    : m_chosen(std::move(chosenFolder)), m_onScanned(std::move(onScanned)), m_throughFolders(std::move(throughFolders))
{
    m_folders.push_back(std::make_unique<RestoreFolder>());
    m_folders.front()->name = m_chosen;
}

RestoreSession::~RestoreSession()
{
    if (m_currentFd >= 0 && m_currentFd != m_rootFd)
        ::close(m_currentFd);
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

DWORD RestoreSession::OpenChosen()
{
    if (m_bOpened)
        return m_openCode;
    m_bOpened = true;
    if (m_chosen.empty())
        return m_openCode = ERROR_INVALID_PARAMETER;
    // A missing level is made only where the judge allows it. The mount of
    // the folder allowed last is noted: a level just made there lies on it,
    // and that judgement stands for it (a judgement of a FUSE destination
    // reads every process's descriptors: once per check is enough).
    bool refused = false;
    std::optional<MountOfFolder> allowed;
    const int fd = MakeFolderPath(m_chosen,
                                  m_onScanned ? MayMakeIn([this, &allowed](int at) {
                                      const MountOfFolder mount = MountOf(at);
                                      if (allowed && allowed->known && mount == *allowed)
                                          return true;
                                      allowed.reset();
                                      if (m_onScanned(at))
                                          return false;
                                      allowed = mount;
                                      return true;
                                  })
                                              : MayMakeIn(),
                                  &refused);
    if (fd < 0)
        return m_openCode = refused ? ERROR_SAME_DRIVE : FolderCode(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return m_openCode = FolderCode(err);
    }
    // Nothing of the job may land on the volume being scanned.
    const bool judged = allowed && allowed->known && MountOf(fd) == *allowed;
    if (m_onScanned && !judged && m_onScanned(fd)) {
        ::close(fd);
        return m_openCode = ERROR_SAME_DRIVE;
    }
    m_chosenDevice = st.st_dev;
    // Every folder of a FUSE file system has its device, wherever its server
    // reaches it: a passthrough's folder may lead onto a mount made below
    // the folder it serves since the check.
    struct statfs sfs {};
    m_judgeChosenDevice = m_onScanned && ::fstatfs(fd, &sfs) == 0 && sfs.f_type == kFuseMagic &&
                          (!m_throughFolders || m_throughFolders(fd));
    m_rootFd = fd;
    m_current = m_folders.front().get();
    m_currentFd = fd;
    RecordIdentity(*m_current, fd);
    return m_openCode = ERROR_SUCCESS;
}

DWORD RestoreSession::Judge(int fd) const
{
    if (!m_onScanned)
        return ERROR_SUCCESS;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_dev == m_chosenDevice && !m_judgeChosenDevice)
        return ERROR_SUCCESS;
    // Another file system below the chosen folder (a mount point), or a folder swapped since.
    return m_onScanned(fd) ? ERROR_SAME_DRIVE : ERROR_SUCCESS;
}

void RestoreSession::SetCurrent(RestoreFolder* folder, int fd)
{
    if (m_currentFd >= 0 && m_currentFd != m_rootFd && m_currentFd != fd)
        ::close(m_currentFd);
    m_current = folder;
    m_currentFd = fd;
}

int RestoreSession::Claim(RestoreFolder& parent, int dirFd, const std::string& clean, bool folder,
                          std::string& written, int& fdOut)
{
    fdOut = -1;
    auto take = [&](const std::string& candidate) -> int {
        int fd;
        if (folder) {
            // A folder of that name is used as it is; anything else in the way
            // (a file, a symlink) makes the name taken.
            if (::mkdirat(dirFd, candidate.c_str(), 0755) != 0 && errno != EEXIST)
                return errno;
            fd = OpenFolder(dirFd, candidate.c_str());
            if (fd < 0)
                return errno == ENOTDIR || errno == ELOOP ? EEXIST : errno;
        } else {
            // O_EXCL claims a name atomically: another writer, an existing file
            // or a planted symlink makes us move on to the next number.
            do {
                fd = ::openat(dirFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            } while (fd < 0 && errno == EINTR);
            if (fd < 0)
                return errno;
        }
        fdOut = fd;
        written = candidate;
        return 0;
    };
    auto claimFrom = [&](const std::string& base) {
        auto last = parent.lastNumber.find(base);
        int taken = 0;
        int err = ClaimUniqueName(base, last == parent.lastNumber.end() ? 0 : last->second + 1, take, taken);
        if (err == 0 && taken > 0)
            parent.lastNumber[base] = taken;
        return err;
    };
    int err = claimFrom(clean);
    // FAT, exFAT and NTFS destinations refuse these characters, each in its
    // own way (EINVAL from the kernel's vfat, ENOENT from exfat-fuse, EPERM
    // from fusefat): whatever the refusal, such a name is tried once more
    // without them, and the second answer is the one that counts.
    if (err != 0 && HasReservedChar(clean))
        err = claimFrom(WithoutReservedCharacters(clean));
    return err;
}

DWORD RestoreSession::MoveTo(RestoreFolder* target)
{
    if (target == m_current)
        return ERROR_SUCCESS;
    // The folder that holds both, and the way down from it to the target.
    RestoreFolder* common = m_current;
    RestoreFolder* way = target;
    std::size_t up = 0;
    std::vector<RestoreFolder*> down;
    while (common->depth > way->depth) {
        common = common->parent;
        ++up;
    }
    while (way->depth > common->depth) {
        down.push_back(way);
        way = way->parent;
    }
    while (common != way) {
        common = common->parent;
        ++up;
        down.push_back(way);
        way = way->parent;
    }

    int fd = -1;
    bool own = false;  // fd is ours to close (not the chosen or the current folder's)
    if (common->parent && up < common->depth) {
        // Up by "..", each step checked to be the folder recorded there: a
        // folder moved away since leads elsewhere, and is left for the way down.
        fd = m_currentFd;
        RestoreFolder* at = m_current;
        for (std::size_t i = 0; i < up && fd >= 0; ++i) {
            int above = OpenFolder(fd, "..");
            ++m_levelsWalked;
            if (own)
                ::close(fd);
            at = at->parent;
            own = true;
            fd = above >= 0 && IsFolder(*at, above) ? above : -1;
            if (fd < 0 && above >= 0)
                ::close(above);
        }
    }
    if (fd < 0) {
        own = false;
        fd = m_rootFd;
        down.clear();
        for (RestoreFolder* level = target; level->parent; level = level->parent)
            down.push_back(level);
    }
    // Down by the names made earlier in this job: the same names again, never followed.
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
        int next = OpenFolder(fd, (*it)->name.c_str());
        int err = errno;
        ++m_levelsWalked;
        if (own)
            ::close(fd);
        if (next < 0)
            return FolderCode(err);
        fd = next;
        own = true;
    }
    if (DWORD code = Judge(fd); code != ERROR_SUCCESS) {
        if (own)
            ::close(fd);
        return code;
    }
    SetCurrent(target, fd);
    return ERROR_SUCCESS;
}

DWORD RestoreSession::Descend(const std::string& clean, RestoreFolder*& made)
{
    RestoreFolder* at = m_current;
    if (auto it = at->children.find(clean); it != at->children.end()) {
        made = it->second;
        return MoveTo(made);
    }
    std::string written;
    int fd = -1;
    int err = Claim(*at, m_currentFd, clean, true, written, fd);
    if (err != 0)
        return err == EEXIST ? ERROR_PATH_NOT_FOUND : FolderCode(err);
    ++m_levelsWalked;
    // A folder found in place may be another file system's mount point.
    if (DWORD code = Judge(fd); code != ERROR_SUCCESS) {
        ::close(fd);
        return code;
    }
    auto child = std::make_unique<RestoreFolder>();
    child->parent = at;
    child->name = std::move(written);
    child->depth = at->depth + 1;
    RecordIdentity(*child, fd);
    made = child.get();
    m_folders.push_back(std::move(child));
    at->children.emplace(clean, made);
    SetCurrent(made, fd);
    return ERROR_SUCCESS;
}

DWORD RestoreSession::Enter(const std::vector<std::wstring>& subfolders)
{
    DWORD code = OpenChosen();
    if (code != ERROR_SUCCESS)
        return code;
    // Follow the folders made already, then make the rest below them.
    RestoreFolder* known = m_folders.front().get();
    std::size_t level = 0;
    std::string clean;
    for (; level < subfolders.size(); ++level) {
        clean = CleanPathComponent(subfolders[level]);
        auto it = known->children.find(clean);
        if (it == known->children.end())
            break;
        known = it->second;
    }
    code = MoveTo(known);
    for (std::size_t first = level; code == ERROR_SUCCESS && level < subfolders.size(); ++level) {
        if (level != first)
            clean = CleanPathComponent(subfolders[level]);
        RestoreFolder* made = nullptr;
        code = Descend(clean, made);
    }
    return code;
}

DWORD RestoreSession::Enter(const DisplayEntry* source)
{
    DWORD code = OpenChosen();
    if (code != ERROR_SUCCESS)
        return code;
    // Up the entries to a folder this job knows (or the scan root), then down.
    RestoreFolder* known = m_folders.front().get();
    std::vector<const DisplayEntry*> pending;
    for (const DisplayEntry* entry = source; entry && entry->m_pParent; entry = entry->m_pParent) {
        if (auto it = m_bySource.find(entry); it != m_bySource.end()) {
            known = it->second;
            break;
        }
        if (pending.size() == kMaxSourceDepth)
            return ERROR_PATH_NOT_FOUND;
        pending.push_back(entry);
    }
    code = MoveTo(known);
    for (auto it = pending.rbegin(); code == ERROR_SUCCESS && it != pending.rend(); ++it) {
        RestoreFolder* made = nullptr;
        code = Descend(CleanPathComponent(TrimmedFolderName((*it)->m_strName)), made);
        if (code == ERROR_SUCCESS)
            m_bySource.emplace(*it, made);
    }
    return code;
}

DWORD RestoreSession::CreateIn(const std::wstring& name, RestoreOutputFile& out)
{
    std::string written;
    int fd = -1;
    int err = Claim(*m_current, m_currentFd, CleanPathComponent(name), false, written, fd);
    if (err == EEXIST)
        return ERROR_WRITE_FAULT;
    if (err != 0)
        return Win32FromWriteErrno(err);
    out.Adopt(fd, m_currentFd, m_current, std::move(written));
    return ERROR_SUCCESS;
}

DWORD RestoreSession::CreateFile(const std::vector<std::wstring>& subfolders, const std::wstring& name,
                                 RestoreOutputFile& out)
{
    // A file still open here is kept as it is, before its folder may be let go.
    if (out.IsOpen())
        out.Finish();
    m_kept.clear();
    DWORD code = Enter(subfolders);
    return code != ERROR_SUCCESS ? code : CreateIn(name, out);
}

DWORD RestoreSession::CreateFile(const DisplayEntry* source, const std::wstring& name, RestoreOutputFile& out)
{
    if (out.IsOpen())
        out.Finish();
    m_kept.clear();
    DWORD code = Enter(source);
    return code != ERROR_SUCCESS ? code : CreateIn(name, out);
}

std::string RestoreSession::FolderPath(const std::vector<std::wstring>& subfolders) const
{
    const RestoreFolder* node = m_folders.front().get();
    std::string path;
    for (const std::wstring& level : subfolders) {
        auto it = node->children.find(CleanPathComponent(level));
        if (it == node->children.end())
            return std::string();
        node = it->second;
        path += path.empty() ? node->name : "/" + node->name;
    }
    return path;
}
