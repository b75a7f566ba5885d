// FAT date and time words: decoding, the shown text, and the plausibility
// rule of the entry test. Dates are stored in local time, so decoding is bit
// arithmetic only; the present moment is taken once per scan.
#pragma once

#include <string>

#include "platform/win_types.h"

struct FATDate {
    WORD year = 0;
    WORD month = 0;
    WORD day = 0;

    FATDate() = default;
    explicit FATDate(WORD word)
        : year(static_cast<WORD>((word >> 9) + 1980)), month(static_cast<WORD>((word >> 5) & 0x0F)),
          day(static_cast<WORD>(word & 0x1F))
    {
    }
    // Today in local time; fields that cannot be had are 0.
    static FATDate Today();

    BOOL IsValid() const;
    BOOL IsEqual(const FATDate& other) const
    {
        return year == other.year && month == other.month && day == other.day;
    }
    BOOL IsLaterThan(const FATDate& other) const;
    std::wstring Format() const;  // "%04d-%02d-%02d"
};

struct FATTime {
    WORD hour = 0;
    WORD minute = 0;
    WORD twoSeconds = 0;

    FATTime() = default;
    explicit FATTime(WORD word)
        : hour(static_cast<WORD>(word >> 11)), minute(static_cast<WORD>((word >> 5) & 0x3F)),
          twoSeconds(static_cast<WORD>(word & 0x1F))
    {
    }
    // Now in local time; fields that cannot be had are 0xFFFF.
    static FATTime Now();

    BOOL IsValid() const { return hour <= 23 && minute <= 59 && twoSeconds <= 29; }
    BOOL IsLaterThan(const FATTime& other) const;
    std::wstring Format() const;  // "  %02d:%02d"
};

// The present moment of one scan, against which entry dates are judged.
struct FATNow {
    FATDate today;
    FATTime now;
    static FATNow Current() { return FATNow{FATDate::Today(), FATTime::Now()}; }
};

// The date and time rule of the strict entry test, from the raw words.
BOOL IsValidEntryDateTime(WORD writeDate, WORD writeTime, WORD creationDate, WORD creationTime, WORD accessDate,
                          const FATNow& present);
