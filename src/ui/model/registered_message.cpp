/*
 * Hands out message numbers by name from 0xC000 upward under a mutex, and reuses the number a name
 * already has.
 */
#include "ui/model/registered_message.h"

#include <map>
#include <mutex>
#include <string>

UINT RegisterWindowMessage(const wchar_t* name)
{
    static std::mutex lock;
    static std::map<std::wstring, UINT> names;
    if (!name || !*name)
        return 0;
    std::lock_guard<std::mutex> guard(lock);
    auto it = names.find(name);
    if (it != names.end())
        return it->second;
    // Known names still resolve after the range is used up.
    UINT next = kFirstRegisteredMessage + static_cast<UINT>(names.size());
    if (next > 0xFFFF)
        return 0;
    names.emplace(name, next);
    return next;
}
