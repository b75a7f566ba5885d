// Message numbers handed out by name for the life of the process: the same name
// always gets the same number, from a range no fixed message uses.
#pragma once

#include "platform/win_types.h"

constexpr UINT kFirstRegisteredMessage = 0xC000;

// 0 when the name is empty or the range is used up.
UINT RegisterWindowMessage(const wchar_t* name);
