// What the ntfs_volumes recipe deletes on every volume it builds, shared by the
// reader's tests and the scan driver's.
#pragma once

#include <map>
#include <string>

// Path on the volume -> path in the found tree.
inline const std::map<std::string, std::string>& NtfsFixtureDeletedFiles()
{
    static const std::map<std::string, std::string> deleted = {
        {"reused/orphan.txt", "Unrecoverable Name #1/orphan.txt"},  // its folder's record now holds a file
        {"keep/gone.txt", "keep/gone.txt"},
        {"resident600.txt", "resident600.txt"},
        {"nonres700.bin", "nonres700.bin"},
        {"streams5000.bin", "streams5000.bin"},
        {"fragmented.bin", "fragmented.bin"},
        {"sparse.bin", "sparse.bin"},
        {"empty.txt", "empty.txt"},
        {"Ünïcødé 日本語 ☃.txt", "Ünïcødé 日本語 ☃.txt"},
        {std::string(200, 'L') + "_long_name.txt", std::string(200, 'L') + "_long_name.txt"},
        // Deleting removes the DOS name's $FILE_NAME before the long one, so the
        // record keeps the long name.
        {"a long file name with spaces.text", "a long file name with spaces.text"},
        {"tree/top.txt", "tree/top.txt"},
        {"tree/a/in_a.bin", "tree/a/in_a.bin"},
        {"tree/a/b/in_b.txt", "tree/a/b/in_b.txt"},
        {"tree/a/b/c/in_c.bin", "tree/a/b/c/in_c.bin"},
    };
    return deleted;
}
