// Opening the files Remdisk writes (trace, component logs, "sslError.log") in the current
// folder, which other users may share: no symbolic link is followed, nobody else's file is
// used, and what is created is readable by this user only (the trace can hold credentials).
#pragma once

#include <cstdio>

// Like fopen with the modes "w", "w+", "a" and "a+": a new file is created 0600; an existing
// one must be this user's: a regular file with one link, which loses any rights of group and
// others, or a character device (a terminal, /dev/null), written as it is. Null with errno
// set when it cannot or may not be used.
FILE* openPrivateFile(const char* path, const char* mode);
