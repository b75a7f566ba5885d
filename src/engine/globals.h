// The engine's process-wide objects. They are defined together, in this order,
// so they exist before the application object and outlive it.
#pragma once

#include <mutex>
#include <string>

#include "engine/drive_record.h"
#include "engine/thumb_message.h"
#include "engine/utilities.h"
#include "engine/work_queue.h"

extern ExtensionFilter g_ExtensionFilter;
extern std::wstring g_strSearchQuery;
extern std::wstring g_strProductVersion;
extern std::wstring g_strVersionNoBuild;
extern std::wstring g_strVersionDigits;
// Serialises reading deleted-file data between the restore job and the thumbnail thread.
extern std::mutex g_csDeviceAccess;
extern CTMultiThreadSingleQueue<std::wstring> g_StatusTextQueue;
extern CTMultiThreadSingleQueue<CThumbMessage> g_ThumbQueue;
