// Shared pieces of the FAT reader tests: the notify window double, the drive
// record the plausibility rule reads, and walking a scanned tree by path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/drive_record.h"
#include "engine/fat/fat_drive_template.h"
#include "engine/globals.h"
#include "platform/byte_source.h"
#include "platform/event_pump.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/windows.h"
#include "support/fixtures.h"

// Stands in for the main window: answers the stop poll (stopping after a
// given number of polls when asked to) and records message boxes. Registered
// on the test thread, so the reader's sends are direct calls.
class NotifyDouble : public MessageTarget {
public:
    NotifyDouble() : m_pump(std::make_shared<EventPump>()) { m_hwnd = RegisterWindow(this, m_pump); }
    ~NotifyDouble() override { UnregisterWindow(m_hwnd); }
    NotifyDouble(const NotifyDouble&) = delete;
    NotifyDouble& operator=(const NotifyDouble&) = delete;

    LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override
    {
        if (msg == WM_CALL_CHECK_STOP) {
            ++polls;
            return stopAfterPolls >= 0 && polls > stopAfterPolls;
        }
        if (msg == WM_PLATFORM_MESSAGE_BOX) {
            boxes.push_back(reinterpret_cast<const wchar_t*>(lParam));
            return 1;
        }
        return 0;
    }
    HWND Handle() const { return m_hwnd; }

    long stopAfterPolls = -1;
    long polls = 0;
    std::vector<std::wstring> boxes;

private:
    std::shared_ptr<EventPump> m_pump;
    HWND m_hwnd = 0;
};

// Makes drive record 0 the selected drive with the given size.
inline void SelectDriveOfSize(std::uint64_t totalBytes)
{
    g_DriveDescriptors.assign(1, DriveDescriptor_st{});
    g_DriveDescriptors[0].ullTotalBytes = totalBytes;
    g_nSelectedDrive = 0;
}

inline std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/'))
        parts.push_back(part);
    return parts;
}

// The entry at a '/'-separated path below `root` (names in UTF-8), or null.
template <class TFolder>
DisplayEntry* FindEntry(TFolder* root, const std::string& path)
{
    std::vector<std::string> parts = SplitPath(path);
    TFolder* folder = root;
    for (std::size_t i = 0; folder && i < parts.size(); ++i) {
        std::wstring name = WideFromUtf8(parts[i]);
        if (i + 1 == parts.size()) {
            for (auto* file : folder->m_FileList)
                if (file->m_strName == name)
                    return file;
            for (auto* sub : folder->m_FolderList)
                if (sub->m_strName == name)
                    return sub;
            return nullptr;
        }
        TFolder* next = nullptr;
        for (auto* sub : folder->m_FolderList)
            if (sub->m_strName == name)
                next = sub;
        folder = next;
    }
    return nullptr;
}

// Every file below `folder` as "path" (UTF-8, '/' between folders).
template <class TFolder>
void ListFiles(TFolder* folder, const std::string& prefix, std::vector<std::string>& out)
{
    for (auto* file : folder->m_FileList)
        out.push_back(prefix + Utf8FromWide(file->m_strName));
    for (auto* sub : folder->m_FolderList)
        ListFiles(sub, prefix + Utf8FromWide(sub->m_strName) + "/", out);
}

// The whole tree below `folder` in list order: each folder as "path/", then
// its files, then its subfolders, each with its own outline.
template <class TFolder>
void Outline(TFolder* folder, const std::string& prefix, std::vector<std::string>& out)
{
    for (auto* file : folder->m_FileList)
        out.push_back(prefix + Utf8FromWide(file->m_strName));
    for (auto* sub : folder->m_FolderList) {
        const std::string path = prefix + Utf8FromWide(sub->m_strName) + "/";
        out.push_back(path);
        Outline(sub, path, out);
    }
}

// Output of a shell command (for the sleuthkit oracle).
inline std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

inline std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// One deleted file as fls lists it.
struct FlsEntry {
    std::string path;
    std::string inode;
};

// Deleted regular files that fls lists, by lower-cased path.
inline std::map<std::string, FlsEntry> ListDeleted(const std::string& image, std::uint64_t sectorOffset = 0)
{
    std::map<std::string, FlsEntry> out;
    std::stringstream lines(
        RunCommand("fls -r -d -p -o " + std::to_string(sectorOffset) + " '" + image + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        // "r/r * 1413:\tDATA/_ower.txt"
        std::size_t star = line.find("* "), colon = line.find(":\t");
        if (line.rfind("r/r", 0) != 0 || star == std::string::npos || colon == std::string::npos)
            continue;
        FlsEntry e{line.substr(colon + 2), line.substr(star + 2, colon - star - 2)};
        out[Lower(e.path)] = e;
    }
    return out;
}

// One line of a fixture's NAME.expect; `fls`, where given, is the path fls
// gives the file where it names it otherwise.
struct Expectation {
    std::string kind, path, original, fls;
};

inline std::vector<Expectation> ReadExpectations(const std::string& file)
{
    std::vector<Expectation> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        Expectation e;
        std::getline(fields, e.kind, '\t');
        std::getline(fields, e.path, '\t');
        std::getline(fields, e.original, '\t');
        std::getline(fields, e.fls, '\t');
        if (!e.kind.empty())
            out.push_back(e);
    }
    return out;
}

inline std::unique_ptr<FileByteSource> OpenImage(const std::string& path)
{
    DWORD error = 0;
    auto source = FileByteSource::Open(path, error);
    EXPECT_NE(source, nullptr) << path << " error " << error;
    return source;
}

// An image whose reads fail, as a disk's do, wherever they touch the bad
// byte range; counts those reads.
class BadRangeDisk : public ByteSource {
public:
    BadRangeDisk(std::unique_ptr<ByteSource> image, std::uint64_t start, std::uint64_t length)
        : m_image(std::move(image)), m_start(start), m_end(start + length)
    {
    }
    DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset < m_end && m_start < offset + out.size()) {
            ++badReads;
            std::fill(out.begin(), out.end(), 0);
            return ERROR_READ_FAULT;
        }
        return m_image->Read(offset, out);
    }
    std::uint64_t Size() const override { return m_image->Size(); }

    int badReads = 0;

private:
    std::unique_ptr<ByteSource> m_image;
    std::uint64_t m_start, m_end;
};

inline std::uint64_t ReadOffsetFile(const std::string& path)
{
    std::ifstream in(path);
    std::uint64_t v = 0;
    in >> v;
    return v;
}

// An image scanned with drive record 0 sized to it and no filter; with
// `budget`, the drive holds at most that many bytes of outer directories.
template <class Drive>
struct ImageScan {
    explicit ImageScan(const std::string& path, std::uint64_t offset = 0, const std::wstring& rootName = L"root",
                       std::optional<std::uint64_t> budget = std::nullopt)
        : source(OpenImage(path))
    {
        if (!source)
            return;
        SelectDriveOfSize(source->Size());
        if (budget)
            drive.m_nDirectoryBufferBudget = *budget;
        code = drive.ScanDrive(source.get(), offset, nullptr, rootName, notify.Handle());
    }
    using Display = typename Drive::DisplayEntryType;
    Display* File(const std::string& path) { return static_cast<Display*>(FindEntry(drive.m_pRootFolder, path)); }

    std::unique_ptr<FileByteSource> source;
    NotifyDouble notify;
    Drive drive;
    DWORD code = 0xFFFFFFFF;
};

// A restore into `folder` that keeps the folders of `entry`'s path on the
// disk (the root's own name left out).
inline RestoreTarget TargetWithPath(const std::string& folder, const DisplayEntry* entry)
{
    RestoreTarget target{folder, {}};
    for (DisplayEntry* up = entry->m_pParent; up && up->m_pParent; up = up->m_pParent)
        target.subfolders.insert(target.subfolders.begin(), up->m_strName);
    return target;
}

// Reading and restoring `entry` both fail with ERROR_INVALID_DATA (13), and
// nothing is left in the output folder.
template <class Drive, class Entry>
void ExpectUnreadable(Drive& drive, Entry* entry, const std::string& scratchName)
{
    std::vector<BYTE> data;
    EXPECT_EQ(drive.GetFileData(entry, data), 13u);
    EXPECT_TRUE(data.empty());
    const std::string scratch = ScratchDir(scratchName);
    EXPECT_EQ(drive.RestoreFile(entry, RestoreTarget{scratch, {}}), 13u);
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
}
