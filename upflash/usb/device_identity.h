// Whether a device that df shows mounted on a "scrtch" folder is the one the controller
// presented: it must have appeared since phase 1, that is be absent from the device scan taken
// before phase 1 and present in a scan after it. An administrator's own FAT disk mounted on a
// folder of that name was there before and is never taken (nor cleared or written).
#pragma once

#include <functional>
#include <string>
#include <vector>

// The scan before phase 1: the first getDeviceList after initRacUsb.
extern std::vector<std::string> phase1DiskList;
extern std::vector<std::string> phase1PartitionList;
extern bool phase1Scanned;

// True when device appeared since phase 1. When the scan before phase 1 listed no device at
// all (no fdisk on the host) there is nothing to compare with and every device passes. Scans
// again (refreshing diskList and partitionList) when the latest scan does not list device.
// Otherwise *why says why not.
bool appeared_since_phase1(const std::string& device, std::string* why);

// A device path with its links resolved (/dev/disk/by-id/... to /dev/sdc1), or itself.
std::string canonical_device(const std::string& device);

// Whether the kernel's table of mounts (/proc/self/mountinfo) agrees that device is what is
// mounted on mountPoint: the file system seen there must carry the device's own number. df's
// text alone can be made to show any name (a user-space mount named "/dev/sdz1 vfat 16M").
// When the table lists no mount there, it cannot say, and the checks before the write decide.
// Otherwise *why says why not.
bool mounted_from_device(const std::string& device, const std::string& mountPoint, std::string* why);

// Replaces the reading of /proc/self/mountinfo (tests give fixture texts); an empty one
// restores the file.
void usb_set_mountinfo_reader(std::function<std::string()> reader);
