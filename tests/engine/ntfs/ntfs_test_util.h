// Helpers of the NTFS reader tests: scanning a fixture image, the found files
// by record number with their folder path, the recipe's record lists, and a
// builder of FILE records for forged cases.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fat/fat_test_support.h"  // OpenImage, RunCommand, NotifyDouble
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_layout.h"
#include "platform/byte_source.h"
#include "platform/le_bytes.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "support/fixtures.h"

namespace ntfs_test {

inline const char* kRecipe = "ntfs_volumes";
// Deleted files moved into records 27 to 29, one of them into $Extend.
inline const char* kLowRecipe = "ntfs_low_records";

struct FoundFile {
    NTFSDisplayEntry* entry = nullptr;
    std::vector<std::wstring> folders;  // from below the root down to the file's folder
};

// Every file of the tree by record number.
inline std::map<DWORD, FoundFile> CollectFiles(NTFSFolderEntry* root)
{
    std::map<DWORD, FoundFile> out;
    if (!root)
        return out;
    struct Item {
        NTFSFolderEntry* folder;
        std::vector<std::wstring> path;
    };
    std::vector<Item> pending{{root, {}}};
    while (!pending.empty()) {
        Item item = pending.back();
        pending.pop_back();
        for (NTFSDisplayEntry* file : item.folder->m_FileList)
            out[file->m_nIndex] = {file, item.path};
        for (NTFSFolderEntry* sub : item.folder->m_FolderList) {
            Item next{sub, item.path};
            next.path.push_back(sub->m_strName);
            pending.push_back(next);
        }
    }
    return out;
}

inline std::string PathOf(const FoundFile& f)
{
    std::string path;
    for (const std::wstring& folder : f.folders)
        path += Utf8FromWide(folder) + "/";
    return path + Utf8FromWide(f.entry->m_strName);
}

// "record path" lines written by the recipe: path -> record.
inline std::map<std::string, DWORD> ReadRecordList(const std::string& file)
{
    std::map<std::string, DWORD> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto space = line.find(' ');
        if (space != std::string::npos)
            out[line.substr(space + 1)] = static_cast<DWORD>(std::stoul(line.substr(0, space)));
    }
    return out;
}

// A file the recipe built.
inline std::string Vol(const std::string& name)
{
    return FixturePath(std::string(kRecipe) + "/" + name);
}

// A fixture image, its record list ("NAME.ls-i.txt" or another) and a drive to scan it with.
struct FixtureVolume {
    FixtureVolume(const std::string& name, const std::string& list = "")
        : disk(OpenImage(Vol(name + ".img"))), contents(name + ".ls-i.txt.content/"),
          records(ReadRecordList(Vol(list.empty() ? name + ".ls-i.txt" : list)))
    {
    }
    // Scans from `offset` and collects the files found; the scan's code.
    DWORD Scan(std::uint64_t offset = 0, const ExtensionFilter* filter = nullptr, HWND notify = 0)
    {
        DWORD code = drive.ScanDrive(disk.get(), offset, filter, L"root", notify);
        found = CollectFiles(drive.GetRootFolder());
        return code;
    }
    // The content the file of `record` had before it was deleted.
    std::vector<std::uint8_t> Original(DWORD record) const
    {
        return ReadFileBytes(Vol(contents + std::to_string(record)));
    }
    NTFSDisplayEntry* Entry(const std::string& path) const { return found.at(records.at(path)).entry; }

    std::unique_ptr<FileByteSource> disk;
    std::string contents;
    std::map<std::string, DWORD> records;
    CNTFSDrive drive;
    std::map<DWORD, FoundFile> found;
};

// Lets this process map at most `extra` bytes more than it has now (for a
// child of a death test: the limit stays for the rest of the process).
[[maybe_unused]] inline bool LimitAddressSpace(std::uint64_t extra)
{
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    std::uint64_t now = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    rlimit limit{now + extra, now + extra};
    return pages != 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Builds a FILE record with the update sequence applied as on disk.
class RecordBuilder {
public:
    explicit RecordBuilder(std::size_t size = 1024, bool inUse = false) : m_bytes(size, 0)
    {
        Put32(0, ntfs::kFileSignature);
        Put16(0x04, 0x30);                                 // update-sequence offset
        Put16(0x06, static_cast<std::uint16_t>(size / 512 + 1));
        Put16(0x14, 0x38);                                 // first attribute
        Put16(0x16, inUse ? 1 : 0);
        m_cursor = 0x38;
    }

    void Put16(std::size_t at, std::uint16_t v) { m_bytes[at] = v & 0xFF, m_bytes[at + 1] = v >> 8; }
    void Put32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void Put64(std::size_t at, std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            m_bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    // A resident attribute; returns its offset.
    std::size_t Resident(std::uint32_t type, const std::vector<std::uint8_t>& value, const std::u16string& name = u"")
    {
        std::size_t at = m_cursor;
        std::size_t nameOffset = 0x18;
        std::size_t valueOffset = (nameOffset + name.size() * 2 + 7) & ~std::size_t(7);
        std::size_t length = (valueOffset + value.size() + 7) & ~std::size_t(7);
        Put32(at, type);
        Put32(at + 4, static_cast<std::uint32_t>(length));
        m_bytes[at + 9] = static_cast<std::uint8_t>(name.size());
        Put16(at + 0x0A, static_cast<std::uint16_t>(nameOffset));
        Put32(at + 0x10, static_cast<std::uint32_t>(value.size()));
        Put16(at + 0x14, static_cast<std::uint16_t>(valueOffset));
        for (std::size_t i = 0; i < name.size(); ++i)
            Put16(at + nameOffset + 2 * i, name[i]);
        std::copy(value.begin(), value.end(), m_bytes.begin() + at + valueOffset);
        m_cursor += length;
        return at;
    }

    // A non-resident attribute with the given mapping pairs; returns its offset.
    std::size_t NonResident(std::uint32_t type, const std::vector<std::uint8_t>& runs, std::uint64_t allocated,
                            std::uint64_t dataSize, std::uint64_t initialized, const std::u16string& name = u"",
                            std::uint16_t flags = 0)
    {
        std::size_t at = m_cursor;
        std::size_t nameOffset = 0x40;
        std::size_t runsOffset = (nameOffset + name.size() * 2 + 7) & ~std::size_t(7);
        std::size_t length = (runsOffset + runs.size() + 1 + 7) & ~std::size_t(7);
        Put32(at, type);
        Put32(at + 4, static_cast<std::uint32_t>(length));
        m_bytes[at + 8] = 1;
        m_bytes[at + 9] = static_cast<std::uint8_t>(name.size());
        Put16(at + 0x0A, static_cast<std::uint16_t>(nameOffset));
        Put16(at + 0x0C, flags);
        Put16(at + 0x20, static_cast<std::uint16_t>(runsOffset));
        Put64(at + 0x28, allocated);
        Put64(at + 0x30, dataSize);
        Put64(at + 0x38, initialized);
        for (std::size_t i = 0; i < name.size(); ++i)
            Put16(at + nameOffset + 2 * i, name[i]);
        std::copy(runs.begin(), runs.end(), m_bytes.begin() + at + runsOffset);
        m_cursor += length;
        return at;
    }

    static std::vector<std::uint8_t> StandardInfo(std::uint64_t modified)
    {
        std::vector<std::uint8_t> v(48, 0);
        for (int i = 0; i < 8; ++i)
            v[8 + i] = static_cast<std::uint8_t>(modified >> (8 * i));
        return v;
    }

    static std::vector<std::uint8_t> FileName(std::uint64_t parentRef, const std::u16string& name,
                                              bool directory = false)
    {
        std::vector<std::uint8_t> v(0x42 + name.size() * 2, 0);
        for (int i = 0; i < 8; ++i)
            v[i] = static_cast<std::uint8_t>(parentRef >> (8 * i));
        std::uint32_t flags = directory ? ntfs::kFnFlagDirectory : 0x20;
        for (int i = 0; i < 4; ++i)
            v[0x38 + i] = static_cast<std::uint8_t>(flags >> (8 * i));
        v[0x40] = static_cast<std::uint8_t>(name.size());
        v[0x41] = 1;
        for (std::size_t i = 0; i < name.size(); ++i) {
            v[0x42 + 2 * i] = name[i] & 0xFF;
            v[0x42 + 2 * i + 1] = name[i] >> 8;
        }
        return v;
    }

    // Ends the attributes and writes the update sequence: each block's last
    // word goes to the array and is replaced by the sequence number.
    std::vector<std::uint8_t> Finish(std::uint16_t usn = 0x0007)
    {
        Put32(m_cursor, ntfs::kTypeEnd);
        Put16(0x30, usn);
        for (std::size_t b = 0; b < m_bytes.size() / 512; ++b) {
            std::size_t end = (b + 1) * 512 - 2;
            m_bytes[0x32 + 2 * b] = m_bytes[end];
            m_bytes[0x33 + 2 * b] = m_bytes[end + 1];
            Put16(end, usn);
        }
        return m_bytes;
    }

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_cursor;
};

}  // namespace ntfs_test
