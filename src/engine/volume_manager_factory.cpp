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
    FileSystemType type = FileSystemTypeForName(DriveFieldText(g_CurrentDrive.szFileSystemName).c_str());
    CVolumeManager* manager = NewVolumeManager(type);
    if (!manager)
        return;
    g_nFileSystemType = type;
    g_pVolumeManager = manager;
}
