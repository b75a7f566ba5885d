// The machine's physical disks, numbered as the engine addresses them: disk N
// is entry N. The drive inventory fills it from sysfs; tests put images in it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/byte_source.h"

struct DiskTableEntry {
    std::string path;     // device node or image file
    std::uint64_t size;   // bytes
    // What the path named when the disk was last opened. Reads go on through
    // that descriptor when the path is renamed or made to name another file.
    std::optional<struct stat> opened{};
};

class DiskTable {
public:
    static DiskTable& Instance();

    // Replaces every entry.
    void Assign(std::vector<DiskTableEntry> entries);
    // Appends an entry and returns its number.
    DWORD Add(DiskTableEntry entry);
    void Clear();
    std::size_t Count() const;
    // False when `number` has no entry.
    bool Get(DWORD number, DiskTableEntry& out) const;
    // Opens disk `number` for reading, limited to its readable part. nullptr with
    // `error` set when there is no such disk (ERROR_INVALID_HANDLE) or it cannot
    // be opened (the errno's code). Notes in the entry what was opened.
    std::unique_ptr<ByteSource> Open(DWORD number, DWORD& error);

private:
    mutable std::mutex m_lock;
    std::vector<DiskTableEntry> m_entries;
};
