/*
 * Checks decoded FAT dates and times against the calendar and against one present moment read from
 * the local clock. Today and Now each read that clock once. The LaterThan helper orders dates and
 * times field by field. IsValidEntryDateTime applies these checks to the raw words of one entry.
 */
#include "engine/fat/fat_time.h"

#include <array>
#include <ctime>

#include "engine/entry_model.h"

namespace {

bool LocalNow(std::tm& out)
{
    std::time_t t = std::time(nullptr);
    // If time() returns -1 or localtime_r fails, the result is false and the callers keep their
    // default fields.
    return t != static_cast<std::time_t>(-1) && localtime_r(&t, &out) != nullptr;
}

// Compares three fields with the most significant first, so 2023-05-01 is later than 2022-12-31
// because the year decides. Fully equal arrays give FALSE.
template <class T>
BOOL LaterThan(const T& a, const T& b)
{
    if (a[0] != b[0])
        return a[0] > b[0];
    if (a[1] != b[1])
        return a[1] > b[1];
    return a[2] > b[2];
}

}  // namespace

FATDate FATDate::Today()
{
    FATDate d;
    std::tm tm{};
    if (LocalNow(tm)) {
        d.year = static_cast<WORD>(tm.tm_year + 1900);
        d.month = static_cast<WORD>(tm.tm_mon + 1);
        d.day = static_cast<WORD>(tm.tm_mday);
    }
    return d;
}

BOOL FATDate::IsValid() const
{
    // A decoded year runs from 1980 to 2107, so this rejects 2101 to 2107. A month or day of 0 is
    // also rejected.
    if (year > 2100 || month < 1 || month > 12 || day < 1 || day > 31)
        return FALSE;
    // February 29 is accepted in every year divisible by 4.
    if (month == 2)
        return day <= (year % 4 == 0 ? 29 : 28);
    if (month == 4 || month == 6 || month == 9 || month == 11)
        return day <= 30;
    return TRUE;
}

BOOL FATDate::IsLaterThan(const FATDate& other) const
{
    return LaterThan(std::array<WORD, 3>{year, month, day}, std::array<WORD, 3>{other.year, other.month, other.day});
}

std::wstring FATDate::Format() const
{
    std::wstring text;
    text.reserve(20);
    AppendRowDate(text, year, month, day);
    return text;
}

FATTime FATTime::Now()
{
    FATTime t{};
    // 0xFFFF stays when the clock cannot be read. IsValid caps a valid hour at 23, so no valid
    // written time counts as later than it.
    t.hour = t.minute = t.twoSeconds = 0xFFFF;
    std::tm tm{};
    if (LocalNow(tm)) {
        t.hour = static_cast<WORD>(tm.tm_hour);
        t.minute = static_cast<WORD>(tm.tm_min);
        t.twoSeconds = static_cast<WORD>(tm.tm_sec / 2);
    }
    return t;
}

BOOL FATTime::IsLaterThan(const FATTime& other) const
{
    return LaterThan(std::array<WORD, 3>{hour, minute, twoSeconds},
                     std::array<WORD, 3>{other.hour, other.minute, other.twoSeconds});
}

std::wstring FATTime::Format() const
{
    std::wstring text;
    AppendRowTime(text, hour, minute);
    return text;
}

BOOL IsValidEntryDateTime(WORD writeDate, WORD writeTime, WORD creationDate, WORD creationTime, WORD accessDate,
                          const FATNow& present)
{
    FATDate written(writeDate);
    FATTime writtenAt(writeTime);
    if (!written.IsValid() || !writtenAt.IsValid())
        return FALSE;
    if (!FATDate(creationDate).IsValid() || !FATTime(creationTime).IsValid() || !FATDate(accessDate).IsValid())
        return FALSE;
    // The date is compared first. The time decides only when the write falls on today, so 12:00
    // written today fails if the present is 11:58.
    if (written.IsLaterThan(present.today))
        return FALSE;
    if (written.IsEqual(present.today) && writtenAt.IsLaterThan(present.now))
        return FALSE;
    return TRUE;
}
