/*
 * Mounts the controller's device under a folder of this run's own and takes that mount off again.
 * MountUSBDevice tries the bases in turn, making a base and its MOUNTED_NAME subfolder when
 * missing, and records the mount in ownMount. The b_mkdir_* flags remember which folders this run
 * made, so delete_created_folders removes only those, and callers call it only after an unmount
 * worked. manuallyMountUSBDevice picks the device by comparing the lists from before phase 1 with
 * a fresh scan. release_own_mount and manuallyUnmountUSBDevice undo the mount, checking the
 * kernel's table or df.
 */
#include "usb/usb_device.h"

#include "cli/console.h"
#include "usb/device_choice.h"
#include "usb/device_identity.h"
#include "usb/shell_command.h"

#include "usb/mountinfo_parse.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why an existing folder may not hold the mount: only a real folder (not a link to one) of
// the user upflash runs as (root), that nobody else may write to, is used. Empty when it may.
std::string unfit_folder(const std::string& path) {
    struct stat st;
    // lstat, not stat, so a link is reported as a link rather than judged by the folder it points
    // to.
    if (lstat(path.c_str(), &st) != 0)
        return "cannot be examined";
    if (!S_ISDIR(st.st_mode))
        return S_ISLNK(st.st_mode) ? "is a symbolic link" : "is not a folder";
    // The owner must be the effective user. Another user's folder is refused even when nobody else
    // may write to it.
    if (st.st_uid != geteuid())
        return "belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "is writable by group or others";
    return "";
}

// Makes sure a folder fit for the mount exists, creating it when needed (private to root);
// *created tells whether we did.
bool prepare_directory(const std::string& path, uint8_t* created) {
    display_printf(PRT_DEBUG, "\n       Check if %s exists", path.c_str());
    struct stat st;
    // A failed lstat with an errno other than ENOENT also goes to unfit_folder, which reports
    // "cannot be examined". Only a truly missing path is created.
    if (lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
        const std::string why = unfit_folder(path);
        if (why.empty())
            return true;
        display_printf(PRT_DEBUG, "\n       %s %s: not used", path.c_str(), why.c_str());
        return false;
    }
    *created = 1;
    display_printf(PRT_DEBUG, "\n       %s does not exist", path.c_str());
    display_printf(PRT_DEBUG, "\n       Try to create %s", path.c_str());
    const std::string command = "mkdir " + shell_quote(path);
    display_printf(PRT_DEBUG, "\n         %s", command.c_str());
    // Every step must succeed. The path is checked before mkdir runs, and chmod 0700 makes the
    // folder private whatever the umask. A final unfit_folder check confirms the result. On any
    // failure *created goes back to 0, so delete_created_folders will not remove that folder.
    if (!is_safe_path(path) || usb_run_command(command + " 2>&1", nullptr) != 0 || chmod(path.c_str(), 0700) != 0 ||
        !unfit_folder(path).empty()) {
        display_printf(PRT_DEBUG, "\n       Create %s failed", path.c_str());
        *created = 0;
        return false;
    }
    display_printf(PRT_DEBUG, "\n       Create %s OK", path.c_str());
    return true;
}

// Both names are single-quoted. Standard error is merged into the captured output, which is
// printed only when the mount fails.
bool mount_device(const std::string& device, const std::string& directory) {
    const std::string command = "mount " + shell_quote(device) + " " + shell_quote(directory);
    display_printf(PRT_DEBUG, "\n       %s", command.c_str());
    std::string output;
    if (usb_run_command(command + " 2>&1", &output) == 0)
        return true;
    if (!output.empty())
        display_printf(PRT_DEBUG, "\n       %s", output.c_str());
    return false;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Runs a command on a path and writes "OK" or "failed\n" after it.
bool run_on_path(const char* verb, const std::string& path) {
    // An unsafe path runs nothing and counts as failed.
    const bool ok = is_safe_path(path) &&
                    usb_run_command(std::string(verb) + " " + shell_quote(path) + " 2>&1", nullptr) == 0;
    display_redirection(PRT_DEBUG, ok ? "OK" : "failed\n");
    return ok;
}

} // namespace

bool MountUSBDevice(const char* device) {
    const std::string name = device ? device : "";
    // The name must pass is_safe_device_name before it goes into a shell command. A null device
    // becomes the empty name and fails here.
    if (!is_safe_device_name(name)) {
        display_printf(PRT_DEBUG, "\n       \"%s\" is not a device name", name.c_str());
        return false;
    }
    const std::vector<std::string>& bases = usb_mount_bases();
    // At most MOUNT_DIR_NUM bases are tried, one per b_mkdir_mountdir flag. An unfit base or
    // subfolder moves on to the next base, but the first mount attempt ends the loop whether it
    // worked or not.
    for (size_t i = 0; i < bases.size() && i < MOUNT_DIR_NUM; ++i) {
        if (!prepare_directory(bases[i], &b_mkdir_mountdir[i]))
            continue;
        const std::string directory = bases[i] + "/" + MOUNTED_NAME;
        // The subfolder has one created flag for all bases, unlike the bases themselves, which
        // have one flag each.
        if (!prepare_directory(directory, &b_mkdir_scrtch))
            continue;
        const bool mounted = mount_device(name, directory);
        if (mounted)
            ownMount = directory;
        return mounted;
    }
    return false;
}

int manuallyMountUSBDevice() {
    // Compared with the scan before phase 1 (the latest may have been taken since).
    const std::vector<std::string> disksBefore = phase1Scanned ? phase1DiskList : diskList;
    const std::vector<std::string> partitionsBefore = phase1Scanned ? phase1PartitionList : partitionList;

    display_redirection(PRT_DEBUG, "\n     Get Device Name List After Doing Phase 1 : ");
    // This refreshes diskList and partitionList, which is why the lists from before were copied by
    // value first.
    if (getDeviceList() != 0) {
        display_redirection(PRT_DEBUG, "\n     Get Device Name List After Doing Phase 1 Failed");
        return 1;
    }
    display_redirection(PRT_DEBUG, "\n     Get Device Name List After Doing Phase 1 OK");

    const NEW_DEVICE_CHOICE c = choose_new_device(disksBefore, partitionsBefore, diskList, partitionList);
    for (const std::string& d : c.newDisks)
        display_printf(PRT_DEBUG, "\n     Find a new disk %s ", d.c_str());
    for (const std::string& p : c.newPartitions)
        display_printf(PRT_DEBUG, "\n     Find a new partition %s ", p.c_str());

    // A device is mounted only when choose_new_device settled on one. Otherwise the messages below
    // only explain the refusal, and the function returns 1.
    if (c.chosen) {
        display_redirection(PRT_DEBUG, "\n     Mount the found device");
        const bool ok = MountUSBDevice(c.device.c_str());
        display_printf(PRT_DEBUG, ok ? "\n     Mount %s /media/%s OK\n" : "\n     Mount %s /media/%s failed\n",
                       c.device.c_str(), MOUNTED_NAME);
        return ok ? 0 : 1;
    }
    const size_t disks = c.newDisks.size();
    const size_t parts = c.newPartitions.size();
    if (disks == 0 && parts == 0)
        display_redirection(PRT_DEBUG, "\n     Cannot find any new device after Phase One");
    // One new disk together with one new partition is reported as undecidable.
    if (disks == 1 && parts == 1) {
        display_printf(PRT_DEBUG, "\n     Find more than one devices after Phase One: %s, %s",
                       c.newDisks[0].c_str(), c.newPartitions[0].c_str());
        display_redirection(PRT_DEBUG, "\n     Cannot decide which new device is created by Phase One");
    }
    if (disks > 1) {
        display_printf(PRT_DEBUG, "\n     Find more than one disks after Phase One: %s", joined(c.newDisks).c_str());
        display_redirection(PRT_DEBUG, "\n     Cannot decide which new disk is created by Phase One");
    }
    if (parts > 1) {
        display_printf(PRT_DEBUG, "\n     Find more than one partitions after Phase One: %s",
                       joined(c.newPartitions).c_str());
        display_redirection(PRT_DEBUG, "\n     Cannot decide which new partition is created by Phase One");
    }
    return 1;
}

// A null argument becomes the empty path, which is_safe_path rejects, so nothing runs and the
// result is false.
bool UnmountUSBDevice(const char* mountPoint) { return run_on_path("umount", mountPoint ? mountPoint : ""); }

// rm -rf removes the folder with everything in it, which is why callers unmount before calling
// this.
bool deleteMountedDirectory(const char* path) { return run_on_path("rm -rf", path ? path : ""); }

namespace {

// Whether the kernel's table of mounts shows a mount on path.
bool is_mounted(const std::string& path) { return mount_at(parse_mountinfo(usb_read_mountinfo()), path) != nullptr; }

// Removes the folders this run created for its mount. Removing one that still has the device
// mounted on it would delete the device's files: callers do so only once the unmount worked.
void delete_created_folders(const std::string& mountPoint) {
    // The subfolder is removed before the bases that contain it. Each flag is cleared after the
    // attempt, whether or not the removal worked.
    if (b_mkdir_scrtch) {
        display_printf(PRT_DEBUG, "\n   Delete %s : ", mountPoint.c_str());
        deleteMountedDirectory(mountPoint.c_str());
        b_mkdir_scrtch = 0;
    }
    const std::vector<std::string>& bases = usb_mount_bases();
    for (size_t i = 0; i < bases.size() && i < MOUNT_DIR_NUM; ++i) {
        if (!b_mkdir_mountdir[i])
            continue;
        display_printf(PRT_DEBUG, "\n   Delete %s : ", bases[i].c_str());
        deleteMountedDirectory(bases[i].c_str());
        b_mkdir_mountdir[i] = 0;
    }
}

} // namespace

bool release_own_mount() {
    // With no mount of this run's on record, there is nothing to take off, and that counts as
    // success.
    if (ownMount.empty())
        return true;
    // A copy, because ownMount is cleared before delete_created_folders needs the folder's name.
    const std::string mountPoint = ownMount;
    // When the kernel no longer shows the mount, only the record is dropped, and
    // delete_created_folders is not called.
    if (!is_mounted(mountPoint)) {
        ownMount.clear();
        return true;
    }
    display_printf(PRT_DEBUG, "\n   Unmount %s : ", mountPoint.c_str());
    // On failure ownMount keeps its value, so a later call tries again.
    if (!UnmountUSBDevice(mountPoint.c_str()))
        return false;
    ownMount.clear();
    delete_created_folders(mountPoint);
    return true;
}

int manuallyUnmountUSBDevice() {
    display_redirection(PRT_DEBUG, "\n   Check if USB device was unmounted automatically");
    UsbDeviceInfo info;
    // Results 0 and 55 both lead to unmounting info.mountedOn. Any other result goes to
    // release_own_mount instead.
    const int first = getVirtualUsbKeyInfo(&info);
    if (first != 0 && first != 55) {
        // df no longer lists the device; a mount this run made is taken off all the same,
        // wherever it went (df names a mount by what it shows, not by the folder given).
        if (!release_own_mount()) {
            display_printf(PRT_DEBUG, "\n     \"%s\" still exists, manually unmounted failed", ownMount.c_str());
            return 1;
        }
        display_redirection(PRT_DEBUG, "\n     USB device has been unmounted");
        return 0;
    }
    display_redirection(PRT_DEBUG, "\n     USB device was not unmounted automatically");
    display_printf(PRT_DEBUG, "\n   Unmount %s : ", info.mountedOn);
    const bool unmounted = UnmountUSBDevice(info.mountedOn);
    if (unmounted) {
        // ownMount is cleared only when it names this folder. If df shows the mount elsewhere, the
        // record of this run's own mount stays.
        if (ownMount == info.mountedOn)
            ownMount.clear();
        delete_created_folders(info.mountedOn);
    }
    // With 55 the second df check is skipped, and 55 is returned even when the umount worked.
    if (first == 55)
        return 55;
    display_redirection(PRT_DEBUG, "\n   Check if USB device has been unmounted manually");
    // A nonzero result now means df no longer lists the device, which counts as success here.
    if (getVirtualUsbKeyInfo(nullptr) != 0) {
        display_redirection(PRT_DEBUG, "\n     USB device has been unmounted manually");
        return 0;
    }
    display_printf(PRT_DEBUG, "\n     \"%s\" still exists, manually unmounted failed", info.mountedOn);
    return 1;
}
