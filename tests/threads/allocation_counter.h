// Counts the heap allocations the whole test program makes while counting is
// on (the program's operator new is replaced in allocation_counter.cpp).
#pragma once

#include <cstdint>

void StartCountingAllocations();
// Stops counting; returns how many allocations were made since the start.
std::uint64_t StopCountingAllocations();
