#include "cli/safe_files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

// statfs's f_type of a user-space (FUSE) file system: whoever mounted it decides what owner
// and rights its files show.
constexpr long kFuseMagic = 0x65735546;
// A chain of folders deeper than this is not followed to its end (and is refused).
constexpr int kMaxFolderDepth = 4096;

bool owned_by_root_or_invoker(const struct stat& st) { return st.st_uid == 0 || st.st_uid == getuid(); }

// The folder `up` levels above the current one, by name, for a message.
std::string folder_name(int up) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd) || cwd[0] != '/')
        return up == 0 ? "the current folder" : "a folder above the current one";
    std::string path = cwd;
    for (int i = 0; i < up && path != "/"; ++i) {
        const size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return path;
}

} // namespace

std::string untrusted_current_folders() {
    // Walked upwards by descriptor, not by name: what is checked is the chain the file was
    // opened through, even if a name on the way is changed meanwhile.
    int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return "the current folder cannot be examined";
    std::string refusal;
    for (int up = 0; refusal.empty(); ++up) {
        struct stat st, parent_st;
        if (up >= kMaxFolderDepth || fstat(fd, &st) != 0) {
            refusal = "the folders above it cannot be examined";
            break;
        }
        if (!owned_by_root_or_invoker(st))
            refusal = "folder " + folder_name(up) + " is not owned by root or by the user running upflash";
        else if (st.st_mode & S_IWOTH)
            refusal = "folder " + folder_name(up) + " is writable by others" +
                      (st.st_mode & S_ISVTX ? " (sticky, as /tmp is)" : "");
        else if (st.st_mode & S_IWGRP)
            refusal = "folder " + folder_name(up) + " is writable by its group";
        if (!refusal.empty())
            break;
        const int parent = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0 || fstat(parent, &parent_st) != 0) {
            if (parent >= 0)
                close(parent);
            refusal = "the folders above it cannot be examined";
            break;
        }
        close(fd);
        fd = parent;
        if (parent_st.st_dev == st.st_dev && parent_st.st_ino == st.st_ino)
            break; // the root: its own parent
    }
    close(fd);
    return refusal;
}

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
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        *refusal = "its file system cannot be examined";
    else if (static_cast<long>(fs.f_type) == kFuseMagic)
        *refusal = "it is on a user-space (FUSE) file system, whose owner and rights prove nothing";
    else if (!owned_by_root_or_invoker(st))
        *refusal = "it is not owned by root or by the user running upflash";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        *refusal = "it is writable by group or others";
    else
        *refusal = untrusted_current_folders();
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
