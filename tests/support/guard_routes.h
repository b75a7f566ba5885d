// The ways a folder can lead onto the bytes of a scanned FAT image, each made
// with real mounts for the length of a test, and mounts beside them that share
// no byte with it. Each route scans its own copy of the image (a FAT volume
// given by the test), so a write through one route shows in that copy alone.
// Needs root, FUSE (fusefat, bindfs, ntfs-3g, the tests' mapped_image_fs),
// loop devices, ext4, tmpfs, proc and bind mounts, overlay and btrfs mounts
// (mkfs.btrfs), unshare, setpriv and chroot; Ok() is false, with the reason, where one could not be
// made (REQUIRE_FUSE_MOUNT).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/mount_stack.h"
#include "support/ntfs_mount.h"

class GuardRoutes {
public:
    struct Route {
        std::string why;
        std::string image;  // the scanned image, and its bytes that hold the volume
        std::uint64_t offset = 0, length = 0;
        std::string path;  // a restore folder, or a log's path (ending in ".log")
        bool onScanned = false;
        // What the scan is given, when not the image itself: a device over
        // it, or its path through another mount.
        std::string scan{};
        const std::string& Scanned() const { return scan.empty() ? image : scan; }
        // A shell command the driver runs under (a PID namespace of its own, a
        // chroot); such a route is the driver's alone. Empty: as it is.
        std::string under{};
    };

    GuardRoutes(const std::string& dir, const std::string& fatImage) : m_dir(dir)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        auto copy = [&](const std::string& name) {
            const std::string image = dir + "/" + name;
            fs::copy_file(fatImage, image, fs::copy_options::overwrite_existing, ec);
            return image;
        };
        auto fusefat = [&](const std::string& image, const std::string& point, const std::string& options = "") {
            return m_stack.Mount("fusefat -o rw+" + options + " '" + image + "' '" + point + "'", point);
        };
        const std::uint64_t size = fs::file_size(fatImage, ec);
        const std::string plain = dir + "/plain";
        fs::create_directories(plain, ec);

        // 1. A symlink past a folder still to be made and "..": the restore
        // makes "new", goes up and follows the link.
        const std::string r1 = copy("r1.img");
        fusefat(r1, dir + "/r1/fat");
        fs::create_directories(dir + "/r1/d", ec);
        fs::create_directory_symlink(dir + "/r1/fat", dir + "/r1/d/lnk", ec);
        fs::create_directory_symlink(plain, dir + "/r1/d/elsewhere", ec);
        Add({"a symlink to the image's mount, past a folder to be made and ..", r1, 0, 0,
             dir + "/r1/d/new/../lnk/out", true});
        Add({"the same to a plain folder", r1, 0, 0, dir + "/r1/d/new/../elsewhere/out", false});
        // A log's path that is a dangling symlink: the log is made where it points.
        fs::create_symlink("../fat/NEW.LOG", dir + "/r1/d/dangling.log", ec);
        fs::create_symlink(plain + "/NEW.LOG", dir + "/r1/d/beside.log", ec);
        Add({"a log through a symlink to a file still to be made on the image's mount", r1, 0, 0,
             dir + "/r1/d/dangling.log", true});
        Add({"the same to a plain folder", r1, 0, 0, dir + "/r1/d/beside.log", false});

        // 2. A tmpfs on m/NAMES, then the image on m over it: the kernel
        // reaches the image's NAMES folder, the tmpfs lies hidden.
        const std::string r2 = copy("r2.img");
        m_stack.Run("mmd -i '" + r2 + "' ::/NAMES");
        m_stack.Mount("mount -t tmpfs none '" + dir + "/r2/m/NAMES'", dir + "/r2/m/NAMES");
        fusefat(r2, dir + "/r2/m", ",nonempty");
        Add({"a folder of the image's mount over a tmpfs mounted before it", r2, 0, 0, dir + "/r2/m/NAMES/out", true});
        Add({"a log there", r2, 0, 0, dir + "/r2/m/NAMES/fennoway.log", true});

        // 3. The image mounted in another mount namespace.
        const std::string r3 = copy("r3.img");
        const std::string nsRoot =
            m_stack.MountInNamespace("fusefat -o rw+ '" + r3 + "' '" + dir + "/r3/ns'", dir + "/r3/ns");
        Add({"the image mounted in another mount namespace, through /proc/PID/root", r3, 0, 0,
             nsRoot + dir + "/r3/ns/out", true});

        // 4. A loop device over a loop device over the image.
        const std::string r4 = copy("r4.img");
        const std::string loopA = m_stack.Loop("", r4);
        const std::string loopB = m_stack.Loop("", loopA);
        fusefat(loopB, dir + "/r4/fat");
        Add({"a loop device over a loop device of the image", r4, 0, 0, dir + "/r4/fat/out", true});

        // 5. A disk with the volume at 1 MiB: `losetup -o` over the disk's
        // device gives the partition, and another range after it an ext4.
        const std::string disk = dir + "/disk.img";
        m_stack.Run("{ head -c 1048576 /dev/zero; cat '" + fatImage + "'; head -c 4194304 /dev/zero; } >'" + disk +
                    "'");
        const std::string whole = m_stack.Loop("", disk);
        const std::string part1 = m_stack.Loop("-o 1048576 --sizelimit " + std::to_string(size), whole);
        const std::string part2 = m_stack.Loop("-o " + std::to_string((1u << 20) + size), whole);
        fusefat(part1, dir + "/r5/p1");
        m_stack.Run("mkfs.ext4 -q -F '" + part2 + "'");
        m_stack.Mount("mount -t ext4 '" + part2 + "' '" + dir + "/r5/p2'", dir + "/r5/p2");
        Add({"losetup -o over the disk's device: the scanned partition", disk, 1u << 20, size, dir + "/r5/p1/out",
             true});
        Add({"another partition of that disk, sharing no byte", disk, 1u << 20, size, dir + "/r5/p2/out", false});
        // The disk's device scanned in the partition's range: the range alone
        // counts, not the whole device the drive is named after.
        Add({"the disk's device scanned in the first partition's range: that partition", disk, 1u << 20, size,
             dir + "/r5/p1/out", true, whole});
        Add({"the disk's device scanned in the first partition's range: another partition", disk, 1u << 20, size,
             dir + "/r5/p2/out", false, whole});

        // 6. Images stored inside the FUSE mount of the image: an ext4 one
        // attached as a loop device and mounted, a FAT one opened by fusefat.
        const std::string r6 = copy("r6.img");
        fusefat(r6, dir + "/r6/fat");
        // Made beside and copied in (fusefat cannot extend a file by truncating
        // it), initialised in full, so that no later write of the kernel's own
        // reaches the image while the test compares its bytes.
        m_stack.Run("truncate -s 2M '" + dir + "/inner.ext4' && mkfs.ext4 -q -F -E " +
                    "lazy_itable_init=0,lazy_journal_init=0 '" + dir + "/inner.ext4' && cat '" + dir + "/inner.ext4' >'" +
                    dir + "/r6/fat/inner.ext4'");
        m_stack.Run("truncate -s 1M '" + dir + "/inner.fat' && mkfs.fat '" + dir + "/inner.fat' && cat '" + dir +
                    "/inner.fat' >'" + dir + "/r6/fat/inner.fat'");
        const std::string inner = m_stack.Loop("", dir + "/r6/fat/inner.ext4");
        m_stack.Mount("mount -t ext4 '" + inner + "' '" + dir + "/r6/ext4'", dir + "/r6/ext4");
        fusefat(dir + "/r6/fat/inner.fat", dir + "/r6/innerfat");
        Add({"an ext4 image stored in the image's FUSE mount, on a loop device", r6, 0, 0, dir + "/r6/ext4/out", true});
        // An overlay writes to its upper folder, here on that ext4.
        fs::create_directories(dir + "/r6/lower", ec);
        fs::create_directories(dir + "/r6/ext4/upper", ec);
        fs::create_directories(dir + "/r6/ext4/work", ec);
        Overlay(dir + "/r6/lower", dir + "/r6/ext4/upper", dir + "/r6/ext4/work", dir + "/r6/merged");
        Add({"an overlay whose upper folder lies on that ext4", r6, 0, 0, dir + "/r6/merged/out", true});
        Add({"fusefat on a FAT image stored there", r6, 0, 0, dir + "/r6/innerfat/out", true});

        // 7. A passthrough FUSE layer (bindfs) over a folder of the image's
        // mount: its server holds only folders.
        const std::string r7 = copy("r7.img");
        fusefat(r7, dir + "/r7/fat");
        fs::create_directories(dir + "/r7/fat/sub", ec);
        m_stack.Mount("bindfs '" + dir + "/r7/fat/sub' '" + dir + "/r7/bound'", dir + "/r7/bound");
        m_stack.Mount("bindfs '" + plain + "' '" + dir + "/r7/bound2'", dir + "/r7/bound2");
        m_stack.Mount("mount -t tmpfs none '" + dir + "/r7/fat/t'", dir + "/r7/fat/t");
        Add({"bindfs over a folder of the image's mount", r7, 0, 0, dir + "/r7/bound/out", true});
        Add({"bindfs over a plain folder", r7, 0, 0, dir + "/r7/bound2/out", false});
        Add({"a tmpfs mounted over a folder of the image's mount", r7, 0, 0, dir + "/r7/fat/t/out", false});
        // An overlay reads its lower folders but never writes to them. (The
        // blank in a folder's name is escaped in the mount's options.)
        fs::create_directories(dir + "/r7/up per", ec);
        fs::create_directories(dir + "/r7/work", ec);
        Overlay(dir + "/r7/fat/sub", dir + "/r7/up per", dir + "/r7/work", dir + "/r7/merged");
        Add({"an overlay whose only lower folder lies on the image's mount", r7, 0, 0, dir + "/r7/merged/out", false});

        // 8. A btrfs on two devices, the second a loop over the image's
        // bytes past its FAT volume; made, mounted without discards and
        // synced before the test looks, so that the image then stays as it is
        // (no restore may write there: it would change the image).
        const std::string r8 = copy("r8.img");
        m_stack.Run("truncate -s " + std::to_string(size + (16u << 20)) + " '" + r8 + "' && truncate -s 16M '" + dir +
                    "/r8-first.img'");
        const std::string first = m_stack.Loop("", dir + "/r8-first.img");
        const std::string second = m_stack.Loop("-o " + std::to_string(size) + " --sizelimit 16777216", r8);
        m_stack.Run("mkfs.btrfs -q -f -M '" + first + "' '" + second + "'");
        m_stack.Mount("mount -t btrfs -o nodiscard,device='" + second + "' '" + first + "' '" + dir + "/r8/btrfs'",
                      dir + "/r8/btrfs");
        Add({"a btrfs whose second device is a loop over the scanned image's bytes", r8, 0, 0, dir + "/r8/btrfs/out",
             true});
        // An ext4 image stored on that btrfs: its files report the device of
        // their subvolume, which no mount table names. Mounted read-only, so
        // that the ext4 writes nothing of its own later.
        m_stack.Run("truncate -s 2M '" + dir + "/r8/btrfs/inner.ext4' && mkfs.ext4 -q -F -E " +
                    "lazy_itable_init=0,lazy_journal_init=0 '" + dir + "/r8/btrfs/inner.ext4' && btrfs filesystem " +
                    "sync '" + dir + "/r8/btrfs'");
        const std::string innerLoop = m_stack.Loop("-r", dir + "/r8/btrfs/inner.ext4");
        m_stack.Mount("mount -t ext4 -o ro,noload '" + innerLoop + "' '" + dir + "/r8/ext4'", dir + "/r8/ext4");
        Add({"an ext4 image stored on that btrfs, on a loop device", r8, 0, 0, dir + "/r8/ext4/out", true});

        // 9. The image scanned through a layer over its folder, the
        // destination on its own fusefat mount: the scanned file is followed
        // down to the image as the destination is. And the mirror: the image
        // scanned, its fusefat mount made through the layer.
        fs::create_directories(dir + "/r9/the src", ec);
        const std::string r9 = copy("r9/the src/r9.img");
        m_stack.Mount("bindfs '" + dir + "/r9/the src' '" + dir + "/r9/p'", dir + "/r9/p");
        fs::create_directories(dir + "/r9/upper", ec);
        fs::create_directories(dir + "/r9/work", ec);
        Overlay(dir + "/r9/the src", dir + "/r9/upper", dir + "/r9/work", dir + "/r9/merged");
        fusefat(r9, dir + "/r9/fat");
        Add({"the image scanned through bindfs over its folder, onto its fusefat mount", r9, 0, 0,
             dir + "/r9/fat/out", true, dir + "/r9/p/r9.img"});
        Add({"the image scanned through an overlay whose lower folder holds it, onto its fusefat mount", r9, 0, 0,
             dir + "/r9/fat/out", true, dir + "/r9/merged/r9.img"});
        fs::create_directories(dir + "/r10/src", ec);
        const std::string r10 = copy("r10/src/r10.img");
        m_stack.Mount("bindfs '" + dir + "/r10/src' '" + dir + "/r10/p'", dir + "/r10/p");
        fusefat(dir + "/r10/p/r10.img", dir + "/r10/fat");
        Add({"a folder of that bindfs mount, the image scanned through it: its server holds the image", r9, 0, 0,
             dir + "/r9/p/out", true, dir + "/r9/p/r9.img"});
        Add({"the image scanned, onto its fusefat mount made through bindfs over its folder", r10, 0, 0,
             dir + "/r10/fat/out", true});

        // Another user's server, which root may look into.
        m_stack.Mount("setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=+sys_admin,+dac_override "
                      "--ambient-caps=+sys_admin,+dac_override bindfs '" + plain + "' '" + dir + "/r7/others'",
                      dir + "/r7/others");
        Add({"bindfs of another user over a plain folder", r7, 0, 0, dir + "/r7/others/out", false});

        // 11. bindfs over a plain folder below which the image is mounted: its
        // server holds that folder and reaches the mount below it by name. A
        // recursive bind of the folder shows the mount itself.
        const std::string r11 = copy("r11.img");
        fusefat(r11, dir + "/r11/up/img");
        m_stack.Mount("bindfs '" + dir + "/r11/up' '" + dir + "/r11/b'", dir + "/r11/b");
        m_stack.Mount("mount --rbind '" + dir + "/r11/up' '" + dir + "/r11/rb'", dir + "/r11/rb");
        Add({"bindfs over a plain folder below which the image is mounted", r11, 0, 0, dir + "/r11/b/img/out", true});
        Add({"a recursive bind of that folder", r11, 0, 0, dir + "/r11/rb/img/out", true});

        // 12. Servers out of the scanner's sight: it runs in a PID namespace of
        // its own (its /proc shows no other process), or in a chroot with
        // /proc but no /dev (no /dev/fuse node to know the servers by).
        const std::string r12 = copy("r12.img");
        fusefat(r12, dir + "/r12/m");
        Add({"the image's mount, the driver in a PID namespace of its own", r12, 0, 0, dir + "/r12/m/out", true, "",
             "unshare -p -f --mount-proc "});
        // A root folder for chroot: the programs and their libraries, /proc,
        // and /dev where asked.
        auto makeJail = [&](const std::string& jail, bool dev) {
            m_stack.Mount("mount -t tmpfs none '" + jail + "'", jail);
            for (const char* system : {"/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin"}) {
                std::error_code linkEc;
                const fs::path link = fs::read_symlink(system, linkEc);
                if (!linkEc)
                    fs::create_symlink(link, jail + system, ec);
                else if (fs::is_directory(system, linkEc))
                    m_stack.Mount("mount --rbind '" + std::string(system) + "' '" + jail + system + "'",
                                  jail + system);
            }
            if (dev)
                m_stack.Mount("mount --rbind /dev '" + jail + "/dev'", jail + "/dev");
            m_stack.Mount("mount -t proc proc '" + jail + "/proc'", jail + "/proc");
        };
#ifdef FENNOWAY_SCAN_PATH
        const std::string jail = dir + "/jail";
        fs::create_directories(dir + "/r12c", ec);
        const std::string r12c = copy("r12c/r12c.img");
        fusefat(r12c, dir + "/r12c/m");
        makeJail(jail, false);
        // The driver's folder and the route at their own paths.
        const std::string driverFolder = fs::path(FENNOWAY_SCAN_PATH).parent_path().string();
        m_stack.Mount("mount --bind '" + driverFolder + "' '" + jail + driverFolder + "'", jail + driverFolder);
        m_stack.Mount("mount --rbind '" + dir + "/r12c' '" + jail + dir + "/r12c'", jail + dir + "/r12c");
        Add({"the image's mount, the driver in a chroot without /dev", r12c, 0, 0, dir + "/r12c/m/out", true, "",
             "chroot '" + jail + "' "});
#endif
        // bindfs run in a chroot over a folder there above the image's mount:
        // its mount table names points from its own root.
        const std::string served = dir + "/served";
        makeJail(served, true);
        const std::string r12s = copy("r12s.img");
        fusefat(r12s, served + "/up/img");
        fs::create_directories(served + "/b", ec);
        m_stack.Mount("chroot '" + served + "' bindfs /up /b", served + "/b");
        Add({"bindfs in a chroot over a folder above the image's mount", r12s, 0, 0, served + "/b/img/out", true});

        // 13. A server that reaches the image only through a shared memory
        // map (its descriptor closed); and one that holds a file stored in
        // the image's mount past 300 other files, more storage than the
        // guard follows: what lies past it cannot be judged.
        const std::string r13 = copy("r13.img");
        m_stack.Serve({FENNOWAY_MAPPED_IMAGE_FS, dir + "/r13/m", r13}, dir + "/r13/m");
        Add({"a FUSE server that maps the image shared, its descriptor closed", r13, 0, 0, dir + "/r13/m/out", true});
        const std::string r13h = copy("r13h.img");
        fusefat(r13h, dir + "/r13h/fat");
        m_stack.Run("head -c 1048576 /dev/zero >'" + dir + "/r13h/fat/store.bin'");
        fs::create_directories(dir + "/r13h/held", ec);
        m_stack.Serve({FENNOWAY_MAPPED_IMAGE_FS, dir + "/r13h/m", dir + "/r13h/fat/store.bin", "--keep-descriptor",
                       "--hold", "300", dir + "/r13h/held"},
                      dir + "/r13h/m");
        Add({"a FUSE server that holds a file in the image's mount past 300 others", r13h, 0, 0, dir + "/r13h/m/out",
             true});

        // Unrelated mounts at the same time.
        const std::string other = dir + "/other.img";
        m_stack.Run("truncate -s 16M '" + other + "' && mkfs.fat -F 16 '" + other + "'");
        fusefat(other, dir + "/a/other");
        m_ntfs = std::make_unique<NtfsMount>(dir + "/ntfs.img", dir + "/a/ntfs");
        m_stack.Mount("mount -t tmpfs none '" + dir + "/a/tmp'", dir + "/a/tmp");
        Add({"fusefat of another image", r1, 0, 0, dir + "/a/other/out", false});
        Add({"ntfs-3g of another image", r1, 0, 0, dir + "/a/ntfs/out", false});
        Add({"a tmpfs over a plain folder", r1, 0, 0, dir + "/a/tmp/out", false});
        Add({"that tmpfs, the image scanned through bindfs over its folder", r9, 0, 0, dir + "/a/tmp/via-bindfs",
             false, dir + "/r9/p/r9.img"});
        Add({"that tmpfs, the image scanned through an overlay", r9, 0, 0, dir + "/a/tmp/via-overlay", false,
             dir + "/r9/merged/r9.img"});
        Add({"a plain folder through this namespace's /proc/self/root", r1, 0, 0, "/proc/self/root" + plain + "/out",
             false});
    }

    bool Ok() const { return m_stack.Ok() && m_ntfs && m_ntfs->Ok(); }
    std::string Reason() const { return !m_stack.Ok() ? m_stack.Reason() : m_ntfs ? m_ntfs->Reason() : ""; }
    const std::vector<Route>& Routes() const { return m_routes; }

    // The bytes of the image's range that a route scans.
    static std::string ScannedBytes(const Route& route)
    {
        std::ifstream in(route.image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(route.offset));
        std::string bytes(route.length ? route.length : std::filesystem::file_size(route.image) - route.offset, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes;
    }

private:
    void Add(Route route) { m_routes.push_back(std::move(route)); }
    void Overlay(const std::string& lower, const std::string& upper, const std::string& work, const std::string& point)
    {
        m_stack.Mount("mount -t overlay overlay -o 'lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work +
                          "' '" + point + "'",
                      point);
    }

    std::string m_dir;
    MountStack m_stack;  // made and undone in order; the NTFS mount goes first
    std::unique_ptr<NtfsMount> m_ntfs;
    std::vector<Route> m_routes;
};
