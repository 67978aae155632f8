/*
 * Checks and writes output files. checkOutputPath validates the folder and the target first.
 * writeFileAtomically puts the text into a mkstemp file beside the target, syncs it, renames it
 * over the target, then syncs the folder. The temporary file sits in the target's own folder so
 * that rename can replace the target in one step. On any failure the temporary file is removed and
 * the target is left as it was.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ctlcfg {

namespace {

// "logs/x.cfg" gives "logs", "/x.cfg" gives "/" and a bare "x.cfg" gives ".", so the result can be
// passed to stat and open.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a write of zero bytes counts as failure, so the loop
        // cannot spin without progress.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool checkOutputPath(const std::string& path, std::string& error) {
    if (path.empty() || path.back() == '/') {
        error = "\"" + path + "\" names no file";
        return false;
    }
    std::string folder = folderOf(path);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot write " + path + ": the folder " + folder + " does not exist";
        return false;
    }
    // Both write and search rights on the folder are needed to create the temporary file in it.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // lstat accepts a symlink itself, and rename then replaces the link, not the file it points
    // to.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        error = "cannot write " + path + ": it is not a regular file";
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& text, bool privateFile, std::string& error) {
    std::string tmp = folderOf(path) + "/.ctlcfg-XXXXXX";
    int fd = mkstemp(&tmp[0]); // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    if (!privateFile) {
        // The umask can only be read by setting it, so it is set to 0 and restored at once; a mask
        // of 022 gives mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd, 0666 & ~mask) == 0;
    }
    ok = ok && writeAll(fd, text) && fsync(fd) == 0;
    // errno is saved before close, which could overwrite it.
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        error = "cannot write " + path + ": " + std::strerror(err);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    int dir = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

} // namespace ctlcfg
