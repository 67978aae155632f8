/*
 * Manages a local medium's membership in its registry and its access through the registry's media
 * provider. The constructor and setDeviceManager attach the device to a registry. The destructor
 * detaches it, or, when no registry is left, clears the mapped drive's pointer back to it.
 * openDevice and closeDevice take and give back the provider's handle kept in fileHandle, which
 * the request code also reads and resets. getCapacity asks the provider to measure the medium when
 * its properties are not known yet. The TOC is either copied in by setCdTocData or, for an ISO
 * image, taken from a fixed table.
 */
#include "devices/LocalDevice.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <cstdio>
#include <unistd.h>

#include "devices/DeviceManager.h"
#include "devices/DeviceTypes.h"
#include "devices/RemoteDevice.h"
#include "foundation/ZTrace.h"
#include "media/VMProvider.h"

namespace {
// One data track (ADR 1, CONTROL 4) from block 0 and a lead-out at block 1,144,544.
const unsigned char kImageToc[20] = {0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x14, 0xAA, 0x00, 0x00, 0x11, 0x76, 0xE0};
} // namespace

LocalDevice::LocalDevice(DeviceManager& manager, int deviceId, int deviceType,
                         const std::string& name)
    : AbstractIODevice(manager, deviceId, deviceType, name) {
    // Derived from type, so this relies on the base constructor having stored deviceType.
    // openDevice may later lower it when a read/write open fails.
    writable = getDefaultWriteValue();
    manager.attachLocalDevice(*this);
}

void LocalDevice::setDeviceManager(DeviceManager& manager) {
    // Re-attaching to the same registry would detach and attach the device for nothing.
    if (deviceManager == &manager)
        return;
    // The old registry is left before the base class repoints deviceManager, because after that it
    // can no longer be reached.
    if (deviceManager)
        deviceManager->detachLocalDevice(*this);
    AbstractIODevice::setDeviceManager(manager);
    manager.attachLocalDevice(*this);
}

LocalDevice::~LocalDevice() {
    ZTRACE(0, "%s Destructor called\n", "LocalDevice::~LocalDevice");
    // With a registry, detaching is left to it. Only after forgetDeviceManager does the device
    // clear the drive's pointer itself, and only if that drive still points here, so a drive since
    // mapped to another medium keeps its link.
    if (deviceManager) {
        deviceManager->detachLocalDevice(*this);
    } else if (remoteDevice && remoteDevice->getLocalDevice() == this) {
        remoteDevice->setLocalDevice(nullptr);
    }
}

int LocalDevice::getCapacity() {
    if (!propertiesKnown) {
        // Without a registry or provider, propertiesKnown stays false so a later call tries again,
        // and the stored capacity (0 until set) is returned.
        if (VMProvider* provider = deviceManager ? deviceManager->getVMProvider() : nullptr) {
            provider->initialize(*this);
            propertiesKnown = true;
        }
    }
    return capacity;
}

bool LocalDevice::newlyGone() {
    // Example: for a path whose stat fails with ENOENT, the first call returns true and every
    // later one false. An empty path never counts as gone.
    if (goneNoticed || path.empty())
        return false;
    struct stat st;
    // A successful stat, or an error such as EACCES, leaves the medium's state present or unknown,
    // so it is not reported.
    if (stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENODEV && errno != ENXIO))
        return false;
    goneNoticed = true;
    return true;
}

void LocalDevice::openDevice(bool) {
    static const char* const where = "LocalDevice::openDevice";
    ZTRACE(1, "%s called\n", where);
    VMProvider* provider = deviceManager ? deviceManager->getVMProvider() : nullptr;
    if (provider) {
        // Opening again must not leak the handle opened before (initialize leaves one open
        // for a CD/DVD drive).
        if (fileHandle > 0) {
            provider->closeDrive(fileHandle);
            fileHandle = 0;
        }
        provider->setType(type);
        const std::string name = getDisplayableType();
        // Opens only while no handle is held, so after one attempt succeeds the later ones just
        // report success. The result is whether fileHandle is now positive.
        auto attempt = [&](bool write, bool lock) {
            if (fileHandle <= 0)
                fileHandle = provider->openDrive(name, write, lock);
            return fileHandle > 0;
        };
        switch (type) {
        case CD_DVD:
            // Locks the drive, then tries the current writable mode with locking. On failure it
            // falls back to read-only without locking and records that writes are off.
            provider->lockCd(name);
            if (!attempt(writable, true)) {
                writable = false;
                attempt(false, false);
            }
            break;
        case FLOPPY:
        case FLOPPY_IMAGE:
            // Tries read/write locked, then read-only locked, then read-only unlocked. Any
            // fallback clears writable, even if a later attempt succeeds.
            if (!attempt(true, true)) {
                if (type == FLOPPY_IMAGE)
                    std::printf("\nUnable to lock %s", path.c_str());
                writable = false;
                if (!attempt(false, true))
                    attempt(false, false);
            }
            break;
        case ISO_IMAGE:
            // ISO images are always opened read-only, first locked, then unlocked.
            writable = false;
            if (!attempt(false, true))
                attempt(false, false);
            break;
        default:
            break;
        }
    }
    // With a provider, types outside the switch always end up here with no handle. Without a
    // provider, a handle stored earlier through setFileHandle counts as open.
    if (fileHandle <= 0) {
        std::printf("Error: Drive can not be accessed.\n");
        ZTRACE(0, "%s Drive can not be accessed, Throwing Exception.\n", where);
        // The exception is a string literal, so callers must catch const char*.
        throw "Drive can not be accessed";
    }
}

void LocalDevice::closeDevice() {
    VMProvider* provider = deviceManager ? deviceManager->getVMProvider() : nullptr;
    if (!provider) { // the registry is gone: still give the handle back
        // Without the provider, the handle is treated as a POSIX file descriptor.
        if (fileHandle > 0)
            close(static_cast<int>(fileHandle));
        fileHandle = 0;
        return;
    }
    provider->closeDrive(fileHandle);
    fileHandle = 0;
    // After its handle is closed, a CD/DVD drive is also unlocked and ejected.
    if (type == CD_DVD) {
        const std::string name = getDisplayableType();
        provider->unLockCd(name);
        provider->ejectCd(name);
    }
}

// The pointer is into this device's own toc array: it is not owned by the caller and is
// overwritten by the next setCdTocData or ISO call.
unsigned char* LocalDevice::getTOC(int& length) {
    length = 0;
    unsigned char* result = nullptr;
    if (type == CD_DVD) {
        length = tocLength;
        result = toc;
    } else if (type == ISO_IMAGE) {
        // Rebuilt on every call, replacing whatever setCdTocData stored.
        tocLength = getCdTocFromImage(toc);
        length = tocLength;
        result = toc;
    }
    ZTRACE(2, "%s tocLength = %i\n", "LocalDevice::getTOC", length);
    return result;
}

int LocalDevice::getCdTocFromImage(unsigned char* buffer) {
    if (!buffer)
        return 0;
    // Writes exactly sizeof kImageToc bytes, so the buffer must hold at least that many; toc, at
    // kMaxTocLength bytes, does.
    std::memcpy(buffer, kImageToc, sizeof kImageToc);
    return static_cast<int>(sizeof kImageToc);
}

bool LocalDevice::getDefaultWriteValue() const { return type != CD_DVD && type != ISO_IMAGE; }

void LocalDevice::setCdTocData(const unsigned char* data, int length) {
    // A null or negative input becomes an empty TOC. Old bytes stay in toc, but tocLength 0 hides
    // them.
    if (!data || length < 0)
        length = 0;
    // Example: a length of 1000 stores the first 804 bytes and reports 804.
    if (length > kMaxTocLength)
        length = kMaxTocLength;
    if (length > 0)
        std::memcpy(toc, data, static_cast<size_t>(length));
    tocLength = length;
}
