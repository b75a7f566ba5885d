// Read-only access to a disk or an image. Every on-disk structure is read
// through a ByteSource at a 64-bit byte offset; nothing here can write.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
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

// Reads all of `out` from `offset` of an open descriptor (not owned) as
// ByteSource::Read does: 0, or the code, with `out` zero-filled.
DWORD ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out);

// A device or image file opened O_RDONLY|O_CLOEXEC, read with pread.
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
    FileByteSource(int fd, std::uint64_t size, const struct stat& opened) : m_fd(fd), m_size(size), m_opened(opened) {}
    int m_fd;
    std::uint64_t m_size;
    struct stat m_opened;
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
