/*
 * Decides whether a mounted device is the controller's. mounted_from_device compares the device
 * node's number with what the kernel's mount table shows at the mount point. appeared_since_phase1
 * compares the device, with its links resolved, against the lists saved before phase 1 and the
 * latest lists. The phase-1 globals are only read here.
 */
#include "usb/device_identity.h"

#include "usb/usb_device.h"

#include "usb/mountinfo_parse.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

std::vector<std::string> phase1DiskList;
std::vector<std::string> phase1PartitionList;
bool phase1Scanned = false;

namespace {

// Each listed name is resolved before comparing, so a by-id link in a list matches the /dev node
// it points to.
bool lists(const std::vector<std::string>& disks, const std::vector<std::string>& partitions,
           const std::string& canonical) {
    for (const auto* names : {&disks, &partitions})
        for (const std::string& name : *names)
            if (canonical_device(name) == canonical)
                return true;
    return false;
}

// A function-local static. While it is empty, usb_read_mountinfo reads the real file.
std::function<std::string()>& mountinfo_reader() {
    static std::function<std::string()> reader;
    return reader;
}

} // namespace

std::string usb_read_mountinfo() {
    if (mountinfo_reader())
        return mountinfo_reader()();
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void usb_set_mountinfo_reader(std::function<std::string()> reader) { mountinfo_reader() = std::move(reader); }

bool mounted_from_device(const std::string& device, const std::string& mountPoint, std::string* why) {
    const std::vector<MountInfoEntry> entries = parse_mountinfo(usb_read_mountinfo());
    const MountInfoEntry* seen = mount_at(entries, mountPoint);
    if (!seen)
        return true;
    // 96 bytes hold two 32-bit numbers of at most ten digits each plus the separators. snprintf
    // truncates anything longer.
    char there[96];
    std::snprintf(there, sizeof there, "%u:%u, ", seen->major, seen->minor);
    const std::string mounted = "the file system on " + mountPoint + " is device " + there + seen->fsType;
    struct stat st;
    // stat follows links, so a /dev/disk/by-id path is judged by the block device it names.
    if (stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        *why = "is no block device, " + mounted;
        return false;
    }
    if (major(st.st_rdev) != seen->major || minor(st.st_rdev) != seen->minor) {
        *why = "is not what is mounted there, " + mounted;
        return false;
    }
    return true;
}

std::string canonical_device(const std::string& device) {
    char resolved[PATH_MAX];
    return realpath(device.c_str(), resolved) ? std::string(resolved) : device;
}

bool appeared_since_phase1(const std::string& device, std::string* why) {
    if (!phase1Scanned || (phase1DiskList.empty() && phase1PartitionList.empty()))
        return true;
    const std::string canonical = canonical_device(device);
    if (lists(phase1DiskList, phase1PartitionList, canonical)) {
        *why = "was there before phase 1";
        return false;
    }
    // The rescan runs only when the latest lists lack the device. The check is repeated because
    // getDeviceList refreshes diskList and partitionList.
    if (!lists(diskList, partitionList, canonical) && getDeviceList() == 0 &&
        !lists(diskList, partitionList, canonical)) {
        *why = "is not listed by /sbin/fdisk -l";
        return false;
    }
    return true;
}
