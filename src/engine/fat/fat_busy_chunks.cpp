#include "engine/fat/fat_busy_chunks.h"

#include <algorithm>
#include <cstdint>

void FATBusyChunks::Add(DWORD first, DWORD last)
{
    if (last < first)
        std::swap(first, last);
    // Merge with a range that starts before and reaches `first` (or adjoins it).
    auto it = m_chunks.upper_bound(first);
    if (it != m_chunks.begin()) {
        auto before = std::prev(it);
        if (std::uint64_t(before->second) + 1 >= first) {
            first = before->first;
            last = std::max(last, before->second);
            it = m_chunks.erase(before);
        }
    }
    // Swallow ranges that start inside [first, last + 1].
    while (it != m_chunks.end() && std::uint64_t(it->first) <= std::uint64_t(last) + 1) {
        last = std::max(last, it->second);
        it = m_chunks.erase(it);
    }
    m_chunks.emplace(first, last);
}

bool FATBusyChunks::Find(DWORD cluster, ClusterChunk& chunk) const
{
    auto it = m_chunks.upper_bound(cluster);
    if (it == m_chunks.begin())
        return false;
    --it;
    if (cluster > it->second)
        return false;
    chunk = {it->first, it->second};
    return true;
}
