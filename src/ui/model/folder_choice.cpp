/*
 * Resolves typed and remembered paths to folders with std::filesystem, and keeps the last chosen
 * folder in the settings store as raw bytes under the key FolderBrowseKey builds. Only
 * StartFolderFrom touches the file system, to test which paths are folders.
 */
#include "ui/model/folder_choice.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Line ends around a pasted path go; blanks stay (a folder's name may start
// or end with one), except that blanks alone name nothing.
std::string Trimmed(const std::string& text)
{
    // Blank-only text gives empty, which ResolveTypedFolder takes as the shown folder; otherwise
    // only '\r' and '\n' are cut, so " a\n" keeps its blanks as " a".
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return {};
    const char* lineEnds = "\r\n";
    const std::size_t first = text.find_first_not_of(lineEnds);
    return text.substr(first, text.find_last_not_of(lineEnds) - first + 1);
}

std::string WithoutTrailingSlash(std::string path)
{
    // A lone "/" stays, so the root is still a path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

std::string ResolveTypedFolder(const std::string& typed, const std::string& shownFolder, const std::string& home)
{
    std::string text = Trimmed(typed);
    if (text.empty())
        return shownFolder;
    if (text == "~")
        text = home;
    else if (text.starts_with("~/"))
        text = home + text.substr(1);
    fs::path path(text);
    // With no shown folder the base is home: "docs" with an empty shownFolder becomes home +
    // "/docs".
    if (path.is_relative())
        path = fs::path(shownFolder.empty() ? home : shownFolder) / path;
    return WithoutTrailingSlash(path.lexically_normal().string());
}

std::string StartFolderFrom(const std::string& remembered, const std::string& home)
{
    if (remembered.empty() || remembered.front() != '/')
        return home;
    fs::path path = fs::path(remembered).lexically_normal();
    // Bounded by the path's depth: each step drops one component.
    for (;;) {
        std::error_code error;
        if (fs::is_directory(path, error))
            return WithoutTrailingSlash(path.string());
        // Nothing left to climb and still not a folder, for example a root that fails the test:
        // home is used.
        if (!path.has_relative_path())
            return home;
        // The trailing slash goes first because the parent of "/a/b/" is "/a/b"; without this step
        // the loop would not climb.
        path = WithoutTrailingSlash(path.string());
        path = path.parent_path();
    }
}

std::wstring FolderBrowseKey(const SettingsLocation& where)
{
    return BuildSettingsRegistryPath(where.registryKey, where.profileName, where.versionNoBuild) + L"\\FolderBrowse";
}

std::string LoadLastFolder(const SettingsStore& store, const std::wstring& key)
{
    const std::optional<SettingValue> value = store.GetValue(key, kLastFolderValue);
    // A value of another type counts as no remembered folder.
    if (!value || value->type != SettingType::Binary)
        return {};
    return std::string(value->bytes.begin(), value->bytes.end());
}

bool SaveLastFolder(SettingsStore& store, const std::wstring& key, const std::string& folder)
{
    if (!store.KeyExists(key) && !store.CreateKey(key))
        return false;
    return store.SetValue(key, kLastFolderValue, SettingValue::Binary({folder.begin(), folder.end()}));
}
