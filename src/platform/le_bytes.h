// Little-endian fields read from a bounds-checked span of bytes. On-disk
// structures are decoded field by field through this, never by a cast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class LeBytes {
public:
    LeBytes() = default;
    explicit LeBytes(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t size() const { return m_bytes.size(); }
    std::span<const std::uint8_t> span() const { return m_bytes; }
    // True when [offset, offset + length) lies inside the span.
    bool Has(std::size_t offset, std::size_t length) const
    {
        return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
    }
    // Field readers: a field that does not lie inside the span reads as 0 and
    // marks the reader as having gone out of bounds.
    std::uint8_t U8(std::size_t offset) const { return static_cast<std::uint8_t>(Get(offset, 1)); }
    std::uint16_t U16(std::size_t offset) const { return static_cast<std::uint16_t>(Get(offset, 2)); }
    std::uint32_t U32(std::size_t offset) const { return static_cast<std::uint32_t>(Get(offset, 4)); }
    std::uint64_t U64(std::size_t offset) const { return Get(offset, 8); }
    // An unsigned little-endian number of `width` bytes (1 to 8).
    std::uint64_t UN(std::size_t offset, std::size_t width) const { return Get(offset, width); }
    // A signed little-endian number of `width` bytes (1 to 8), sign-extended.
    std::int64_t SN(std::size_t offset, std::size_t width) const
    {
        std::uint64_t v = Get(offset, width);
        if (width > 0 && width < 8 && (v >> (8 * width - 1)) & 1)
            v |= ~std::uint64_t(0) << (8 * width);
        return static_cast<std::int64_t>(v);
    }
    // The sub-span [offset, offset + length), empty (and out of bounds) when it does not fit.
    LeBytes Sub(std::size_t offset, std::size_t length) const
    {
        if (!Has(offset, length)) {
            m_outOfBounds = true;
            return LeBytes();
        }
        return LeBytes(m_bytes.subspan(offset, length));
    }
    bool OutOfBounds() const { return m_outOfBounds; }

private:
    std::uint64_t Get(std::size_t offset, std::size_t width) const
    {
        if (width == 0 || width > 8 || !Has(offset, width)) {
            m_outOfBounds = true;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = width; i-- > 0;)
            v = (v << 8) | m_bytes[offset + i];
        return v;
    }

    std::span<const std::uint8_t> m_bytes;
    mutable bool m_outOfBounds = false;
};
