// Cluster ranges known to belong to live files or scanned directories, kept
// merged and ordered so that a lookup is a search by halving however many
// ranges the scan registers.
#pragma once

#include <map>

#include "platform/win_types.h"

class FATBusyChunks {
public:
    struct ClusterChunk {
        DWORD nFirst;
        DWORD nLast;
    };

    // Registers the inclusive range [first, last]; overlapping and adjoining ranges merge.
    void Add(DWORD first, DWORD last);
    // The range holding `cluster`, if any.
    bool Find(DWORD cluster, ClusterChunk& chunk) const;
    void Clear() { m_chunks.clear(); }
    std::size_t Count() const { return m_chunks.size(); }

private:
    std::map<DWORD, DWORD> m_chunks;  // first -> last, disjoint and not adjoining
};
