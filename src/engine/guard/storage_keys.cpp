/*
 * Byte-range arithmetic that saturates at kToEnd instead of wrapping, so a range running to the
 * end stays open-ended, plus the text forms of file keys and "major:minor" device numbers that the
 * guard's walks use as keys.
 */
#include "engine/guard/storage_keys.h"

#include <sys/sysmacros.h>

#include <cstdlib>

namespace guard {

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b)
{
    // Where a times b would pass kToEnd the result is kToEnd; b of zero skips the division and
    // gives 0. Multiply(2^63, 4) gives kToEnd.
    return b != 0 && a > kToEnd / b ? kToEnd : a * b;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    // Add(x, kToEnd) is kToEnd for any x, so a length of kToEnd always reaches the end.
    return a > kToEnd - b ? kToEnd : a + b;
}

bool Overlap(const Place& a, const Place& b)
{
    // Half-open ranges on one key: 0+10 and 10+5 share no byte, and a length of 0 overlaps
    // nothing.
    return a.key == b.key && a.start < Add(b.start, b.length) && b.start < Add(a.start, a.length);
}

std::string FileKey(std::uint64_t device, std::uint64_t inode)
{
    return "file:" + std::to_string(device) + ":" + std::to_string(inode);
}

bool FileKeyDevice(const std::string& key, dev_t& device)
{
    if (!key.starts_with("file:"))
        return false;
    // strtoull stops at the colon before the inode: "file:2049:77" gives device 2049.
    device = static_cast<dev_t>(std::strtoull(key.c_str() + 5, nullptr, 10));
    return true;
}

std::string DeviceNumberText(dev_t device)
{
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool IsAllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool ParseDeviceNumber(const std::string& text, dev_t& out)
{
    const std::size_t colon = text.find(':');
    // At most nine digits a side keeps each part below 10^9, within std::stoul's reach; "8:", ":1"
    // and "8:1a" are refused.
    if (colon == std::string::npos || colon > 9 || text.size() - colon - 1 > 9 ||
        !IsAllDigits(text.substr(0, colon)) || !IsAllDigits(text.substr(colon + 1)))
        return false;
    out = makedev(static_cast<unsigned>(std::stoul(text.substr(0, colon))),
                  static_cast<unsigned>(std::stoul(text.substr(colon + 1))));
    return true;
}

}  // namespace guard
