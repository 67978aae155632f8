#include "usb/device_identity.h"

#include "usb/usb_device.h"

#include <climits>
#include <cstdlib>

std::vector<std::string> phase1DiskList;
std::vector<std::string> phase1PartitionList;
bool phase1Scanned = false;

namespace {

bool lists(const std::vector<std::string>& disks, const std::vector<std::string>& partitions,
           const std::string& canonical) {
    for (const auto* names : {&disks, &partitions})
        for (const std::string& name : *names)
            if (canonical_device(name) == canonical)
                return true;
    return false;
}

} // namespace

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
    if (!lists(diskList, partitionList, canonical) && getDeviceList() == 0 &&
        !lists(diskList, partitionList, canonical)) {
        *why = "is not listed by /sbin/fdisk -l";
        return false;
    }
    return true;
}
