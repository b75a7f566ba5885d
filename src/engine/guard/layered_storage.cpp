// File systems whose writes land beside the device their mount names: an
// overlay in its upper and work folders, a btrfs on each of its devices.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/guard/file_facts.h"
#include "engine/guard/storage_keys.h"
#include "engine/guard/storage_walk.h"
#include "engine/logger.h"
#include "platform/system_files.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace guard;

namespace {

// Member devices of one btrfs looked at, at most.
constexpr std::size_t kMaxMembers = 256;

}  // namespace

void DestinationGuard::StorageWalk::AddOverlayWrites(const Item& item)
{
    for (const char* option : {"upperdir", "workdir"}) {
        for (const std::string& folder : MountOptionValues(item.options, option)) {
            // A relative path was relative to the mounting process's folder then: it names nothing now.
            FileFacts facts;
            const std::string path = InNamespaceOf(item.process, folder);
            if (!folder.starts_with("/") || !Examine(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, facts) ||
                !S_ISDIR(facts.mode)) {
                FW_LOG(LOG_WRN, L"The %s folder of overlay %s cannot be found (%s): taken as on the scanned source",
                       WideFromUtf8(option), WideFromUtf8(DeviceNumberText(item.device)), WideFromUtf8(folder));
                m_hit = true;
                return;
            }
            AddFileSystem(facts.device, m_mounts.MountById(item.process, facts), false);
        }
    }
}

void DestinationGuard::StorageWalk::AddMemberDevices(const Item& item)
{
    // The device the mount names, by its number where it is a node here, else by its name.
    std::string number;
    struct stat st {};
    const std::string source = InNamespaceOf(item.process, item.source);
    if (::stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        number = DeviceNumberText(st.st_rdev);
    std::error_code ec;
    const fs::path real = fs::canonical(source, ec);
    const std::string name = (ec ? fs::path(item.source) : real).filename().string();
    const fs::path btrfs = fs::path(m_guard.m_root) / "sys/fs/btrfs";
    ForEachEntry(btrfs, kMaxStorage, [&](const fs::path& fileSystem) {
        const fs::path devices = fileSystem / "devices";
        bool member = false;
        ForEachEntry(devices, kMaxMembers, [&](const fs::path& device) {
            const std::string dev = ReadSysLine(device / "dev");
            member = member || device.filename() == name || (!number.empty() && dev == number);
        });
        if (!member)
            return;
        ForEachEntry(devices, kMaxMembers, [&](const fs::path& device) {
            Place place;
            if (m_guard.LocateDevice(device.filename().string(), place))
                AddPlace(place);
        });
    });
}
