/*
 * Keeps one process-wide list of disks, indexed by disk number and guarded by one mutex. Assign
 * replaces the list, Add appends to it and Clear empties it. Open looks an entry up, opens its
 * path with the lock released, and then records what was opened.
 */
#include "platform/disk_table.h"

#include "platform/win_error.h"

DiskTable& DiskTable::Instance()
{
    static DiskTable table;
    return table;
}

void DiskTable::Assign(std::vector<DiskTableEntry> entries)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries = std::move(entries);
}

DWORD DiskTable::Add(DiskTableEntry entry)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back(std::move(entry));
    // The index is taken under the same lock as the push, so a concurrent Add cannot shift it; for
    // example, the third entry added returns 2.
    return static_cast<DWORD>(m_entries.size() - 1);
}

void DiskTable::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
}

std::size_t DiskTable::Count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

bool DiskTable::Get(DWORD number, DiskTableEntry& out) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (number >= m_entries.size())
        return false;
    out = m_entries[number];
    return true;
}

std::unique_ptr<ByteSource> DiskTable::Open(DWORD number, DWORD& error)
{
    DiskTableEntry entry;
    // Get copies the entry and drops the lock, so the file open below runs without holding m_lock.
    if (!Get(number, entry)) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    std::unique_ptr<FileByteSource> source = FileByteSource::Open(entry.path, error);
    if (source) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Unless the table was replaced meanwhile.
        if (number < m_entries.size() && m_entries[number].path == entry.path)
            m_entries[number].opened = source->Opened();
    }
    return source;
}
