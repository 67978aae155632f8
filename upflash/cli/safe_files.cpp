#include "cli/safe_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int open_trusted_config(const char* name, std::string* refusal) {
    refusal->clear();
    struct stat link_st;
    if (lstat(name, &link_st) != 0)
        return -1;
    if (S_ISLNK(link_st.st_mode)) {
        *refusal = "it is a symbolic link";
        return -1;
    }
    const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            *refusal = "it is a symbolic link";
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    if (st.st_uid != 0 && st.st_uid != getuid())
        *refusal = "it is not owned by root or by the user running upflash";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        *refusal = "it is writable by group or others";
    if (!refusal->empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

FILE* open_private(const char* path, int flags, const char* mode) {
    const int fd = open(path, flags | O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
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
    else if ((flags & O_APPEND) == 0 && ftruncate(fd, 0) != 0)
        error = errno;
    if (!error)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* stream = error ? nullptr : fdopen(fd, mode);
    if (!stream) {
        if (!error)
            error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

} // namespace

FILE* open_private_file(const char* path, bool truncate) {
    return truncate ? open_private(path, 0, "w") : open_private(path, O_APPEND, "a");
}

FILE* create_exclusive_file(const char* path) {
    // O_EXCL: the file is ours, whoever the file system (a FAT mount's uid= option, say) says
    // owns it, and its rights are what that file system allows.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}
