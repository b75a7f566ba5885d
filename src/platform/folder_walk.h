// Opens a path the way the kernel's own walk of it goes, one level at a time:
// symlinks are followed, and ".." goes up from the folder actually reached,
// never by cancelling text, so what is opened is what the path leads to.
// Every level is opened with O_PATH: passing through a folder needs only the
// right to search it (a folder of mode 0711 is passed as the kernel passes it),
// and nothing is read or started by the open (a FIFO or a device node at the
// end of a log's path is not opened for use).
#pragma once

#include <functional>
#include <string>

// Asked before a folder is made in the folder open as `folderFd`.
using MayMakeIn = std::function<bool(int folderFd)>;

// The folder `path` names, its missing levels made (mode 0755, less the umask)
// on the way; an O_PATH descriptor, or -1 with errno set. Where `mayMakeIn`
// says no, nothing is made and the walk ends: -1 with `refused` set.
int MakeFolderPath(const std::string& path, const MayMakeIn& mayMakeIn = {}, bool* refused = nullptr);

// The deepest level of `path` that exists, as a walk that makes the missing
// levels would reach it: past a missing level the walk goes on in thought
// only, and a ".." after it comes back to where the made folder would stand.
// The last level may be any kind of file (a log's path); where it is a
// dangling symlink, the walk goes on where the link points, as an open with
// O_CREAT would make the file there. A level that cannot be passed (not a
// folder, not allowed) ends the walk where it stands, as it would end a walk
// that makes folders. An O_PATH descriptor, or -1 with errno set when not
// even the walk's start can be opened.
int OpenNearestLevel(const std::string& path);
