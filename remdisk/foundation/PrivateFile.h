// Opening the files Remdisk writes (trace, component logs, "sslError.log") in the current
// folder, which other users may share: no symbolic link is followed, nobody else's file is
// used, and what is created is readable by this user only (the trace can hold credentials).
#pragma once

#include <cstdio>

// Like fopen with the modes "w", "w+", "a" and "a+": a new file is created 0600; an existing
// one must be a regular file of this user with one link, and loses any rights of group and
// others. Null with errno set when it cannot or may not be used.
FILE* openPrivateFile(const char* path, const char* mode);
