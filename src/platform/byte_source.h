// Read-only access to a disk or an image. Every on-disk structure is read
// through a ByteSource at a 64-bit byte offset; nothing here can write.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills all of `out` from `offset`. 0 on success; ERROR_READ_FAULT when the
    // source ends first or `offset` lies past it; else the code of the errno.
    // On failure `out` is zero-filled, so no stale bytes of an earlier read remain.
    virtual DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    virtual std::uint64_t Size() const = 0;
};

// A device or image file opened O_RDONLY|O_CLOEXEC, read with pread.
//
// A device is read through the page cache, which reads and fails whole pages
// (and their read-ahead): one bad sector fails every read touching its page,
// however small. So after the first read that fails with an error (not a
// read past the end), reads go around the page cache, through a second
// descriptor of the same file opened O_DIRECT, in whole logical sectors
// (BLKSSZGET; 512 for a regular file); where O_DIRECT cannot be had (tmpfs,
// some FUSE file systems) through plain reads of whole sectors. A read that
// fails so is tried again sector by sector up to the first sector that fails,
// which is remembered: a later read touching it fails at once, with the same
// code, without asking the disk again (each try of a bad sector may cost the
// drive seconds). A read fails as before, `out` zero-filled: the caller reads
// smaller parts to keep what lies around it.
class FileByteSource : public ByteSource {
public:
    // Opens `path`; on failure returns nullptr and sets `error` to the code.
    // Only a regular file or a block device opens; anything else (a FIFO, a
    // character device, a folder) gives ERROR_BAD_DEVICE without waiting for
    // a writer or a medium.
    static std::unique_ptr<FileByteSource> Open(const std::string& path, DWORD& error);
    // The same over a descriptor opened for reading, which it then owns (also
    // when it fails, when it is closed).
    static std::unique_ptr<FileByteSource> FromDescriptor(int fd, DWORD& error);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::uint64_t Size() const override { return m_size; }
    // What was opened, as fstat gave it.
    const struct stat& Opened() const { return m_opened; }

private:
    FileByteSource(int fd, std::uint64_t size, const struct stat& opened, std::uint32_t sectorSize)
        : m_fd(fd), m_size(size), m_opened(opened), m_sectorSize(sectorSize)
    {
    }
    // The read after a failure: whole sectors around the page cache; with
    // `knownBad` (this very range just failed) one sector at a time at once.
    DWORD ReadBySectors(std::uint64_t offset, std::span<std::uint8_t> out, bool knownBad);
    // The O_DIRECT descriptor, opened on first use; -1 where none can be had.
    int DirectDescriptor();
    // The code of the first remembered sector in [first, last]; 0 for none.
    DWORD KnownUnreadable(std::uint64_t first, std::uint64_t last) const;

    int m_fd;
    std::uint64_t m_size;
    struct stat m_opened;
    std::uint32_t m_sectorSize;
    std::atomic<bool> m_bySectors{false};  // a read has failed: read around the page cache
    mutable std::mutex m_mutex;            // guards what follows; no read waits on it
    int m_directFd = -1;
    bool m_directTried = false;
    bool m_directRefused = false;  // its reads failed with EINVAL
    std::map<std::uint64_t, DWORD> m_unreadable;  // sector number -> the read's code
};

// Part of another source: reads inside [start, start + length) go through at
// the same offsets, every other read fails as a read past the end of a disk
// does. Size() is the window's end.
class WindowByteSource : public ByteSource {
public:
    WindowByteSource(std::unique_ptr<ByteSource> inner, std::uint64_t start, std::uint64_t length);
    DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::uint64_t Size() const override { return m_end; }

private:
    std::unique_ptr<ByteSource> m_inner;
    std::uint64_t m_start;
    std::uint64_t m_end;
};

// Bytes in memory, for tests.
class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::uint64_t Size() const override { return m_bytes.size(); }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};
