// How many processor cores the calling thread may use at once: its affinity
// mask (taskset, pthread_setaffinity_np) and the processor time its control
// groups allow (cgroup v2 cpu.max, v1 cpu.cfs_quota_us / cpu.cfs_period_us),
// not the machine's count.
#pragma once

#include <filesystem>
#include <string_view>

// The cores the process's control groups allow, quota / period, the smallest
// along each hierarchy from the process's group up to its mount; infinity
// when none sets a limit or nothing can be read. The files are read below
// `root` (/proc/self/cgroup, /proc/self/mountinfo and the mounts it names),
// which tests point at a fake tree.
double CgroupCpuLimit(const std::filesystem::path& root = "/");

// A v2 cpu.max line ("max 100000", "150000 100000"): quota / period; infinity
// for "max" or a line that is not one.
double CpuMaxCores(std::string_view line);

// Cores in the affinity mask, bounded by the control groups' limit (rounded
// down: one and a half cores cannot keep two threads running); at least 1.
int UsableCores(int coresInMask, double cgroupLimit);

// UsableCores for the calling thread's mask and the process's control groups
// (read once per process).
int UsableCoresOfThisThread();
