// How the destination guard names and measures storage: a place's key (a
// whole disk "dev:sdb", a file "file:DEV:INODE"), device numbers as text, and
// byte ranges whose ends saturate instead of wrapping.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "engine/destination_guard.h"

namespace guard {

using Place = DestinationGuard::Place;

constexpr std::uint64_t kToEnd = UINT64_MAX;
// Places and file systems followed from one destination at most.
constexpr std::size_t kMaxStorage = 256;

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b);
std::uint64_t Add(std::uint64_t a, std::uint64_t b);
// Whether two places share a byte.
bool Overlap(const Place& a, const Place& b);

std::string FileKey(std::uint64_t device, std::uint64_t inode);
// The device of the file a key names; false for a disk's key.
bool FileKeyDevice(const std::string& key, dev_t& device);

// "major:minor".
std::string DeviceNumberText(dev_t device);
bool ParseDeviceNumber(const std::string& text, dev_t& out);
bool IsAllDigits(const std::string& text);

}  // namespace guard
