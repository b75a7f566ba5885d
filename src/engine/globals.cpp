#include "engine/globals.h"

// Construction order matters: these come first and go last.
ExtensionFilter g_ExtensionFilter;
std::wstring g_strSearchQuery;
std::wstring g_strProductVersion;
std::wstring g_strVersionNoBuild;
std::wstring g_strVersionDigits;
std::mutex g_csDeviceAccess;
CTMultiThreadSingleQueue<std::wstring> g_StatusTextQueue;
CTMultiThreadSingleQueue<CThumbMessage> g_ThumbQueue;
std::vector<DriveDescriptor_st> g_DriveDescriptors;
