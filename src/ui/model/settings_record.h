// The main window's settings record (two flags, 8 bytes, little-endian) and
// where it is kept: "cfg.ini" in portable mode, or in installed mode under a
// key of the per-user store in the registry archive's layout: "data_size",
// lines of 16 bytes in "block_0x%08lX\data_0x%08lX", and an integrity text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/settings_store.h"
#include "platform/win_types.h"

struct SettingsRecord {
    BOOL m_bRestorePaths = TRUE;
    BOOL m_bUpdateReported = FALSE;
};

constexpr std::size_t kSettingsRecordSize = 8;

// The record's bytes: each flag as a 32-bit little-endian value.
std::vector<std::uint8_t> StoreSettingsRecord(const SettingsRecord& record);
// Takes each value that `bytes` holds whole, in order; the rest keep what they
// had. Any nonzero value reads as set (1).
void LoadSettingsRecord(SettingsRecord& record, std::span<const std::uint8_t> bytes);

struct SettingsLocation {
    std::string iniPath;           // portable mode when not empty
    bool installed = false;
    std::wstring registryKey;      // the maker's name
    std::wstring profileName;      // the application title
    std::wstring versionNoBuild;
    SettingsStore* store = nullptr;  // installed mode
};

// "Software\<key>\<profile>\<version>" with CR, tab, LF, '?' and '*' made '_'.
std::wstring BuildSettingsRegistryPath(const std::wstring& registryKey, const std::wstring& profileName,
                                       const std::wstring& version);

// The registry archive's integrity text of `data`.
std::wstring RegistryIntegrityText(std::span<const std::uint8_t> data);
// Replaces key `key` with `data` in the archive's layout; false on the first failure.
bool RegistryArchiveStore(SettingsStore& store, const std::wstring& key, std::span<const std::uint8_t> data);
// Reads `key` back; false when anything is missing, mistyped or fails the integrity text.
bool RegistryArchiveLoad(const SettingsStore& store, const std::wstring& key, std::vector<std::uint8_t>& data);

// Missing or rejected data leaves the record as it is. FALSE only when the
// installed-mode archive could not be loaded.
BOOL LoadSettings(SettingsRecord& record, const SettingsLocation& where);
// Portable mode writes "cfg.ini" through a temporary file, so a failed write
// keeps the old file. Installed mode returns the archive's result.
BOOL SaveSettings(const SettingsRecord& record, const SettingsLocation& where);
