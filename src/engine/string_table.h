// The program's texts by id. Entries live in strings_engine.inc and
// strings_ui.inc, one `{id, L"text"},` a line.
#pragma once

#include "platform/win_types.h"

struct StringTableEntry {
    UINT id;
    const wchar_t* text;
};

// The ids of the engine's texts.
constexpr UINT IDS_ROOT_NOT_ACCESSIBLE = 57369;
constexpr UINT IDS_UNRECOVERABLE_NAME = 57381;
constexpr UINT IDS_FINALIZING_SCAN = 57401;
// The restore report, as the main window and the scan driver show it.
constexpr UINT IDS_REPORT_FORMAT = 41031;
constexpr UINT IDS_ALL_RESTORED = 41032;
// Ends the report of a restore that a stop cut short.
constexpr UINT IDS_RESTORE_STOPPED = 41036;
