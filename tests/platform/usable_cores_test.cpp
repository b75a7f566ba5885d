#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "platform/spin_governor.h"
#include "platform/usable_cores.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A machine's /proc/self and cgroup mounts below a scratch folder.
struct FakeCgroups {
    fs::path root;
    explicit FakeCgroups(const std::string& name) : root(ScratchDir(name)) {}
    void Mounts(const std::string& lines) { Write(root / "proc/self/mountinfo", lines); }
    void Groups(const std::string& lines) { Write(root / "proc/self/cgroup", lines); }
    void File(const std::string& path, const std::string& text) { Write(root / path, text + "\n"); }
};

const char* kV2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
const char* kV1Mounts =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

}  // namespace

TEST(UsableCores, CpuMaxLines)
{
    struct Case {
        const char* line;
        double cores;
    } cases[] = {
        {"max 100000", kNone},  {"150000 100000", 1.5}, {"50000 100000", 0.5}, {"200000 100000\r", 2.0},
        {"", kNone},            {"100000", kNone},      {"x 100000", kNone},   {"100000 0", kNone},
        {"-1 100000", kNone},   {"100000 100000 1", kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CpuMaxCores(c.line), c.cores) << '"' << c.line << '"';
}

TEST(UsableCores, MaskBoundedByTheGroupsLimit)
{
    EXPECT_EQ(UsableCores(8, kNone), 8);
    EXPECT_EQ(UsableCores(1, kNone), 1);
    EXPECT_EQ(UsableCores(8, 1.5), 1);  // two threads cannot both keep running
    EXPECT_EQ(UsableCores(8, 2.0), 2);
    EXPECT_EQ(UsableCores(2, 6.0), 2);
    EXPECT_EQ(UsableCores(4, 0.2), 1);
    EXPECT_EQ(UsableCores(0, kNone), 1);
}

// v2: the smallest cpu.max from the process's group up to the mount; the
// root group has none.
TEST(UsableCores, CgroupV2LimitIsTheSmallestUpTheTree)
{
    FakeCgroups fake("cgroup_v2");
    fake.Mounts(kV2Mount);
    fake.Groups("0::/user.slice/session-2.scope\n");
    EXPECT_EQ(CgroupCpuLimit(fake.root), kNone);  // no cpu.max anywhere

    fake.File("sys/fs/cgroup/user.slice/session-2.scope/cpu.max", "max 100000");
    fake.File("sys/fs/cgroup/user.slice/cpu.max", "150000 100000");
    EXPECT_DOUBLE_EQ(CgroupCpuLimit(fake.root), 1.5);
    fake.File("sys/fs/cgroup/user.slice/session-2.scope/cpu.max", "100000 100000");
    EXPECT_DOUBLE_EQ(CgroupCpuLimit(fake.root), 1.0);
    // A group the process has left is not read.
    fake.Groups("0::/other\n");
    EXPECT_EQ(CgroupCpuLimit(fake.root), kNone);
    // Nor is anything above the mount, for a group outside this view of it.
    fake.File("sys/fs/cpu.max", "10000 100000");
    fake.Groups("0::/../..\n");
    EXPECT_EQ(CgroupCpuLimit(fake.root), kNone);
}

// A container sees its own group as the mount's root: /proc/self/cgroup says "/".
TEST(UsableCores, CgroupV2InsideAContainer)
{
    FakeCgroups fake("cgroup_v2_container");
    fake.Mounts("500 400 0:26 /docker/abc /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n");
    fake.Groups("0::/\n");
    fake.File("sys/fs/cgroup/cpu.max", "50000 100000");
    EXPECT_DOUBLE_EQ(CgroupCpuLimit(fake.root), 0.5);
    // Or its full path below the mounted folder.
    fake.Groups("0::/docker/abc\n");
    EXPECT_DOUBLE_EQ(CgroupCpuLimit(fake.root), 0.5);

}

TEST(UsableCores, CgroupV1CfsQuota)
{
    FakeCgroups fake("cgroup_v1");
    fake.Mounts(kV1Mounts);
    fake.Groups("4:memory:/job\n1:cpu,cpuacct:/job/step\n0::/\n");
    fake.File("sys/fs/cgroup/cpu,cpuacct/job/step/cpu.cfs_quota_us", "-1");
    fake.File("sys/fs/cgroup/cpu,cpuacct/job/step/cpu.cfs_period_us", "100000");
    EXPECT_EQ(CgroupCpuLimit(fake.root), kNone);
    fake.File("sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "100000");
    fake.File("sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000");
    EXPECT_DOUBLE_EQ(CgroupCpuLimit(fake.root), 1.0);
    // A memory-only hierarchy's files count for nothing.
    fake.File("sys/fs/cgroup/memory/job/cpu.cfs_quota_us", "10000");
    fake.File("sys/fs/cgroup/memory/job/cpu.cfs_period_us", "100000");
    EXPECT_DOUBLE_EQ(CgroupCpuLimit(fake.root), 1.0);
}

TEST(UsableCores, UnreadableOrDamagedFilesSetNoLimit)
{
    FakeCgroups fake("cgroup_damaged");
    EXPECT_EQ(CgroupCpuLimit(fake.root), kNone);  // nothing at all
    fake.Mounts(std::string(kV2Mount) + "garbage\n\n- - -\n");
    fake.Groups("0::/a\nno colons\n");
    fake.File("sys/fs/cgroup/a/cpu.max", "lots 100000");
    EXPECT_EQ(CgroupCpuLimit(fake.root), kNone);
    EXPECT_EQ(CgroupCpuLimit(fake.root / "missing"), kNone);
}

TEST(SpinGovernor, OneUsableCoreNeverSpins)
{
    static int cores = 1;
    SpinGovernor governor([] { return cores; });
    const auto t = SpinGovernor::Clock::time_point{} + 1h;
    EXPECT_EQ(governor.Decide(t), SpinGovernor::Wait::Yield);
    // The count is asked again after a while: a mask widened later lets it spin.
    cores = 4;
    EXPECT_EQ(governor.Decide(t + 1ms), SpinGovernor::Wait::Yield);
    EXPECT_EQ(governor.Decide(t + SpinGovernor::kCoresFor), SpinGovernor::Wait::Spin);
    cores = 1;
    EXPECT_EQ(governor.Decide(t + 2 * SpinGovernor::kCoresFor), SpinGovernor::Wait::Yield);
}

// The calling thread's own mask counts: pinned to one processor it has one core.
TEST(UsableCores, ThisThreadPinnedToOneProcessor)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    int result = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
        result = UsableCoresOfThisThread();
    });
    pinned.join();
    EXPECT_EQ(result, 1);
}
