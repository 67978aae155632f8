#include "foundation/PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* openPrivateFile(const char* path, const char* mode) {
    if (!path || !mode || (mode[0] != 'w' && mode[0] != 'a')) {
        errno = EINVAL;
        return nullptr;
    }
    const bool append = mode[0] == 'a';
    const bool update = std::strchr(mode, '+') != nullptr;
    const int flags = (update ? O_RDWR : O_WRONLY) | (append ? O_APPEND : 0) | O_CREAT |
                      O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_LARGEFILE;
    const int fd = open(path, flags, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (st.st_uid != geteuid() || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)))
        error = EPERM; // someone else's file, or a FIFO, socket or block device
    else if (S_ISCHR(st.st_mode))
        ; // a terminal or /dev/null of this user: written as it is
    else if (st.st_nlink != 1)
        error = EPERM; // a hard link: another name of some file
    else if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)
        error = errno;
    else if (!append && ftruncate(fd, 0) != 0) // only now: the checks come first
        error = errno;
    if (!error)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* stream = error ? nullptr : fdopen(fd, update ? (append ? "a+" : "w+") : (append ? "a" : "w"));
    if (!stream) {
        if (!error)
            error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}
