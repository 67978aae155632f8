/*
 * Presents the virtual USB device as a loop device on this host. A host-wide flock serialises
 * presenters, a FAT image is made in a work folder, losetup attaches it, and it is optionally
 * mounted as an automounter would. present() runs these steps in that order and on any failure
 * calls withdraw(). withdraw() undoes them in reverse: it drops the mount hold, lazily unmounts
 * each mount of the device, detaches the loop device, removes a mount folder it made, deletes the
 * image and folder, and gives the lock back unless reserve() took it. readImage() reads through
 * the host's mount when there is one, else from the device's FAT.
 */
#include "usb/fat_image.h"
#include "usb/tool_run.h"
#include "usb/virtual_usb.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// Host-wide: an updater recognises the device by its mount point's name, so two simulators
// presenting at once would make each other's runs ambiguous.
constexpr const char* kLockPath = "/tmp/vantro-sim-virtual-usb.lock";

// mountinfo writes blanks, tabs, newlines and backslashes in paths as octal escapes.
std::string unescapeMountField(const std::string& s) {
    // Each backslash followed by three octal digits becomes that byte, e.g. "a\040b" becomes "a b"
    // (octal 40 is 32, a blank); a backslash without three octal digits after it is kept as it is.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::strtol(oct.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Reads every byte in binary; only badbit counts as failure, since reaching the end is the
    // normal way out of the copy.
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    const size_t e = s.find_last_not_of(" \t\r\n");
    // An empty or all-whitespace string gives "" rather than a substr taken from npos.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

std::string mountPointOf(const std::string& device) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superopts
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string w;
        while (fields >> w) f.push_back(w);
        // Optional fields make the field count vary, so the source is found relative to the "-"
        // separator: it is the second field after it, following the fs type.
        size_t dash = 0;
        while (dash < f.size() && f[dash] != "-") ++dash;
        // Lines with fewer than five fields (no mount point) or no source after the separator are
        // skipped; with no "-" at all, dash equals f.size() and the line is skipped too.
        if (f.size() < 5 || dash + 2 >= f.size())
            continue;
        // The source must equal the device path exactly, e.g. "/dev/loop3"; the first matching
        // line wins, so a device mounted twice yields only its first mount point, which is why
        // withdraw() loops.
        if (unescapeMountField(f[dash + 2]) == device)
            return unescapeMountField(f[4]);
    }
    // Also "" when mountinfo cannot be opened, since getline then fails at once.
    return std::string();
}

LoopUsbPresenter::LoopUsbPresenter() : LoopUsbPresenter(Options()) {}

LoopUsbPresenter::LoopUsbPresenter(Options options) : options_(std::move(options)) {}

// withdraw() releases the lock only when it is not reserved, so the lock is released here
// explicitly to cover reserve().
LoopUsbPresenter::~LoopUsbPresenter() {
    withdraw();
    releaseLock();
}

// Clears reserved_ as well, so a later withdraw() releases any lock that present() takes afresh.
void LoopUsbPresenter::releaseLock() {
    if (lockFd_ >= 0) {
        flock(lockFd_, LOCK_UN);
        close(lockFd_);
        lockFd_ = -1;
    }
    reserved_ = false;
}

// Checks in order and reports only the first missing need; reason may be null.
bool LoopUsbPresenter::machineSupports(std::string* reason) {
    std::string why;
    if (geteuid() != 0)
        why = "attaching loop devices needs root";
    else if (access("/dev/loop-control", R_OK | W_OK) != 0)
        why = "no /dev/loop-control: this machine offers no loop devices";
    else if (findTool("losetup").empty())
        why = "losetup (util-linux) is not installed";
    else if (findTool("mkfs.vfat").empty())
        why = "mkfs.vfat (dosfstools) is not installed";
    else if (findTool("mcopy").empty())
        why = "mcopy (mtools) is not installed";
    if (reason)
        *reason = why;
    return why.empty();
}

// Uses the configured folder as given or makes a temporary one; only a made folder is marked
// owned, so removeImage() never removes the caller's folder.
bool LoopUsbPresenter::prepareImage(uint32_t sizeMiB, std::string* error) {
    workDir_ = options_.workDir;
    ownWorkDir_ = false;
    if (workDir_.empty()) {
        if (!makeTempFolder(&workDir_, error)) return false;
        ownWorkDir_ = true;
    }
    image_ = workDir_ + "/virtual_usb.img";
    return makeFatImage(image_, sizeMiB, error);
}

// The image is unlinked before rmdir, which removes only an empty folder; the fields are cleared
// so a second call does nothing.
void LoopUsbPresenter::removeImage() {
    if (!image_.empty())
        unlink(image_.c_str());
    if (ownWorkDir_ && !workDir_.empty())
        rmdir(workDir_.c_str());
    image_.clear();
    workDir_.clear();
    ownWorkDir_ = false;
}

// reserved_ is set only once the lock is held; from then on withdraw() keeps the lock.
bool LoopUsbPresenter::reserve(std::string* error) {
    if (!acquireLock(error))
        return false;
    reserved_ = true;
    return true;
}

bool LoopUsbPresenter::acquireLock(std::string* error) {
    std::string scratch;
    if (!error)
        error = &scratch;
    // Already held, by reserve() or an earlier present(): nothing to wait for.
    if (lockFd_ >= 0)
        return true;
    lockFd_ = open(kLockPath, O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lockFd_ < 0) {
        *error = std::string("cannot open ") + kLockPath + ": " + std::strerror(errno);
        return false;
    }
    // Polls a non-blocking flock every 100 ms until lockWaitMs has passed, e.g. 120000 ms allows
    // about 1200 tries; EINTR counts as busy, so a signal does not end the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.lockWaitMs);
    while (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK || errno == EINTR;
        if (!busy || std::chrono::steady_clock::now() >= deadline) {
            *error = busy ? "another virtual USB device is presented on this host (lock " + std::string(kLockPath) + ")"
                          : std::string("cannot lock ") + kLockPath + ": " + std::strerror(errno);
            // On giving up the descriptor is closed and reset, so the next call opens the lock
            // file afresh.
            close(lockFd_);
            lockFd_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool LoopUsbPresenter::present(unsigned imageMiB, std::string* error) {
    std::string scratch;
    if (!error)
        error = &scratch;
    // A second present() while a device is shown changes nothing, even for a larger imageMiB.
    if (presented())
        return true;
    // On success machineSupports() writes "" into *error, clearing any earlier text.
    if (!machineSupports(error))
        return false;
    // The file system takes its share of the device, and the host shows sizes rounded to a
    // tenth: leave room enough that the free size still counts as the image's.
    const uint32_t wanted = virtualUsbSizeMiB(options_.sizeMiB, imageMiB);
    if (wanted == 0) {
        *error = "virtual USB size must be 1 to 4096 MiB";
        return false;
    }

    // The lock is taken before any file is made, so a presenter that gives up waiting leaves
    // nothing behind.
    if (!acquireLock(error))
        return false;
    if (!prepareImage(wanted, error)) {
        removeImage();
        // withdraw() gives the lock back here unless it is reserved.
        withdraw();
        return false;
    }
    // -f picks the first free loop device and --show prints its path.
    const ToolResult attach = runTool({"losetup", "-f", "--show", image_});
    const std::string device = trimmed(attach.output);
    // Only a single line starting with "/dev/loop" is accepted; anything else counts as failure,
    // even with status 0.
    if (attach.status != 0 || device.compare(0, 9, "/dev/loop") != 0 || device.find('\n') != std::string::npos) {
        *error = "losetup could not attach the virtual USB image: " + trimmed(attach.output);
        removeImage();
        withdraw();
        return false;
    }
    // device_ is set only now, so presented() stays false until the attach succeeded, and from
    // here on withdraw() detaches it.
    device_ = device;
    // A mount failure withdraws the whole device, so present() does not leave it half shown.
    if (!options_.mountOn.empty() && !mountAsTheHost(error)) {
        withdraw();
        return false;
    }
    return true;
}

bool LoopUsbPresenter::mountAsTheHost(std::string* error) {
    const std::string& dir = options_.mountOn;
    // Only a missing path, where stat fails, leads to mkdir; madeMountDir_ marks the folder as one
    // withdraw() may remove.
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (mkdir(dir.c_str(), 0755) != 0) {
            *error = "cannot make the mount folder " + dir + ": " + std::strerror(errno);
            return false;
        }
        madeMountDir_ = true;
    }
    std::vector<std::string> mount = {"mount"};
    if (options_.mountReadOnly)
        mount.insert(mount.end(), {"-o", "ro"});
    mount.insert(mount.end(), {device_, dir});
    // The kernel mount is tried first; its output reaches the error only if fusefat fails as well.
    ToolResult r = runTool(mount);
    if (r.status != 0) {
        // Without FAT in the kernel, FUSE mounts it in user space under the device's name.
        const ToolResult fuse = runTool({"fusefat", "-o", options_.mountReadOnly ? "ro" : "rw+", "-o", "subtype=vfat",
                                         "-o", "fsname=" + device_, device_, dir});
        if (fuse.status != 0) {
            *error = "cannot mount the virtual USB device on " + dir + ": " + trimmed(r.output) + "; " +
                     trimmed(fuse.output);
            return false;
        }
    }
    if (options_.holdMount) {
        // The open directory keeps the mount busy, so a plain umount by the host fails until
        // withdraw() closes it.
        holdFd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (holdFd_ < 0) {
            *error = "cannot hold the mount on " + dir + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void LoopUsbPresenter::removeMountDir() {
    if (madeMountDir_) {
        rmdir(options_.mountOn.c_str());
        madeMountDir_ = false;
    }
}

void LoopUsbPresenter::withdraw() {
    if (holdFd_ >= 0) { // our own handle would keep the mount from going
        close(holdFd_);
        holdFd_ = -1;
    }
    if (!device_.empty()) {
        // Like pulling the stick out: whatever the host still has mounted goes with it.
        for (int i = 0; i < 3; ++i) {
            // Each pass re-reads mountinfo and lazily unmounts the first mount found, for at most
            // three mounts; -l detaches the mount even while files on it are open.
            const std::string mp = mountPointOf(device_);
            if (mp.empty())
                break;
            runTool({"umount", "-l", mp}, 10000);
        }
        // The device is detached only after its mounts are gone, and the image file is removed
        // after that.
        runTool({"losetup", "-d", device_}, 10000);
        device_.clear();
    }
    removeMountDir();
    removeImage();
    // A reserved lock survives withdraw(); release() or the destructor drops it.
    if (!reserved_)
        releaseLock();
}

bool LoopUsbPresenter::readImage(std::vector<uint8_t>* data, std::string* error) {
    std::string scratch;
    if (!error)
        error = &scratch;
    // data is emptied first, so a failure never leaves old bytes in it.
    data->clear();
    if (!presented()) {
        *error = "no virtual USB device is presented";
        return false;
    }
    // While the host has it mounted, its file system driver owns the device: read through the
    // mount. Otherwise read the file system from the device itself, which shares the kernel's
    // cache of the device with whatever wrote it last.
    const std::string mp = mountPointOf(device_);
    if (!mp.empty()) {
        // The file is read at the mount's root by its fixed name; a missing file and a read error
        // give the same message.
        if (!readWholeFile(mp + "/" + kVirtualUsbImageName, data)) {
            *error = std::string(kVirtualUsbImageName) + " is not on the virtual USB device (mounted on " + mp + ")";
            return false;
        }
        return true;
    }
    // The scratch name sits beside the image, inside the work folder.
    return readFromFat(device_, image_ + ".read", data, error);
}

} // namespace sim

namespace sim {

// Runs present() with lastError_ as the error, cleared first, and logs a failure to standard
// error.
bool LoopUsbPresenter::present(unsigned imageMiB) {
    lastError_.clear();
    if (present(imageMiB, &lastError_))
        return true;
    std::fprintf(stderr, "vantro-sim: virtual USB device: %s\n", lastError_.c_str());
    return false;
}

// Does the same for readImage().
bool LoopUsbPresenter::readImage(std::vector<uint8_t>* data) {
    lastError_.clear();
    if (readImage(data, &lastError_))
        return true;
    std::fprintf(stderr, "vantro-sim: virtual USB device: %s\n", lastError_.c_str());
    return false;
}

} // namespace sim
