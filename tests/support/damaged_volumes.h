// The damaged_volumes recipe's images and what it notes of them
// (tests/fixtures/recipes/damaged_volumes.sh): NAME.slots ("OFFSET NAME" of
// deleted 8.3 slots), ntfs16.records and ntfsfrag.records ("RECORD NAME"),
// ntfsfrag.bad ("RECORD BYTE"), and files that hold one number
// (ntfs16.mftpos, NAME.bigpos).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.h"

// The path of a file of the recipe.
inline std::string Damaged(const std::string& name)
{
    return FixturePath("damaged_volumes/" + name);
}

// The "NUMBER NAME" lines of a file of the recipe, in their order.
inline std::vector<std::pair<std::uint64_t, std::string>> DamagedNumberedNames(const std::string& file)
{
    std::vector<std::pair<std::uint64_t, std::string>> out;
    std::ifstream in(Damaged(file));
    std::uint64_t number = 0;
    std::string name;
    while (in >> number >> name)
        out.emplace_back(number, name);
    return out;
}

// The number a file of the recipe holds (0 where it holds none).
inline std::uint64_t DamagedNumber(const std::string& file)
{
    std::uint64_t number = 0;
    std::ifstream(Damaged(file)) >> number;
    return number;
}

// The start of the 512-byte sector that holds byte `offset`.
constexpr std::uint64_t SectorOf(std::uint64_t offset)
{
    return offset / 512 * 512;
}
