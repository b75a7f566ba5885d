// The folder dialog's logic without the toolkit: what a typed or pasted path
// means, where the dialog starts, and the last chosen folder kept in the
// per-user settings store (under a key of its own beside the program's
// settings key; the settings record itself is untouched).
#pragma once

#include <string>

#include "platform/settings_store.h"
#include "ui/model/settings_record.h"

// The folder a typed path names: line ends around it dropped (a pasted path
// often carries them), "~" for the home folder, a relative path taken below
// `shownFolder`, "." and ".." resolved, no trailing '/'. Empty or blank text
// names `shownFolder`. The folder need not exist.
std::string ResolveTypedFolder(const std::string& typed, const std::string& shownFolder, const std::string& home);

// The nearest existing folder at or above `remembered`; `home` when none.
std::string StartFolderFrom(const std::string& remembered, const std::string& home);

// "<the program's settings key>\FolderBrowse".
std::wstring FolderBrowseKey(const SettingsLocation& where);
constexpr const wchar_t* kLastFolderValue = L"LastFolder";

// The remembered folder, byte for byte as chosen; empty when none.
std::string LoadLastFolder(const SettingsStore& store, const std::wstring& key);
// False when the store could not be written.
bool SaveLastFolder(SettingsStore& store, const std::wstring& key, const std::string& folder);
