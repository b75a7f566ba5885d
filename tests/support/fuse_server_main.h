// What the tests' own FUSE file systems (faulty_image_fs,
// faulty_destination_fs) share: each ends with the test that started it, and
// is mounted, says "ready" on standard output, serves until SIGTERM or SIGINT
// and unmounts. support/fuse_program.h runs them.
#pragma once

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

// Ends this program when the process that started it ends, so that no mount
// outlives the test run; false where that cannot be had (that process has
// ended already).
inline bool EndWithParent()
{
    const pid_t parent = ::getppid();
    return ::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && ::getppid() == parent;
}

// Mounts `ops` on `point` with the mount options `options`, writes "ready",
// and serves one request at a time (so the handlers need no lock) until a
// signal ends it, then unmounts. 0, or 1 where it could not be mounted.
inline int ServeFuse(char* program, const char* point, const fuse_operations& ops, const char* options)
{
    char* fuseArgv[] = {program, const_cast<char*>("-o"), const_cast<char*>(options)};
    fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);
    if (!fs)
        return 1;
    int status = 1;
    if (fuse_mount(fs, point) == 0) {
        if (fuse_set_signal_handlers(fuse_get_session(fs)) == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
            fuse_loop(fs);
            fuse_remove_signal_handlers(fuse_get_session(fs));
            status = 0;
        }
        fuse_unmount(fs);
    }
    fuse_destroy(fs);
    return status;
}
