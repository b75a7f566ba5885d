#include <cwchar>
#include <new>

#include "engine/volume_manager.h"
#include "engine/volume_manager_fat.h"
#include "engine/volume_manager_ntfs.h"

namespace {

// Exact, case-sensitive compares, in this order: "FAT" is the FAT16 reader's
// whatever the width of the allocation table; FAT12 has its own name and no reader.
FileSystemType FileSystemTypeForName(const wchar_t* name)
{
    if (std::wcscmp(name, L"FAT") == 0)
        return FS_FAT16;
    if (std::wcscmp(name, L"FAT32") == 0)
        return FS_FAT32;
    if (std::wcscmp(name, L"NTFS") == 0)
        return FS_NTFS;
    return FS_NONE;
}

CVolumeManager* NewVolumeManager(FileSystemType type)
{
    switch (type) {
    case FS_FAT16: return new (std::nothrow) CFAT16VolumeManager();
    case FS_FAT32: return new (std::nothrow) CFAT32VolumeManager();
    case FS_NTFS: return new (std::nothrow) CNTFSVolumeManager();
    default: return nullptr;
    }
}

}  // namespace

void CreateVolumeManager()
{
    ReleaseVolumeManager();
    wchar_t name[261];
    std::wmemcpy(name, g_CurrentDrive.szFileSystemName, 261);
    name[260] = L'\0';
    FileSystemType type = FileSystemTypeForName(name);
    CVolumeManager* manager = NewVolumeManager(type);
    if (!manager)
        return;
    g_nFileSystemType = type;
    g_pVolumeManager = manager;
}
