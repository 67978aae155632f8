/*
 * Keeps a registry of local media and remote drives. Local media are held by raw pointer and owned
 * elsewhere, while remote drives are owned here through unique_ptr; each side has an id index
 * pointing at the latest registered entry with that id. map and unmap pair one medium with one
 * drive and set the drive's status to 1 or 0. updateRemoteDeviceList reconciles the owned drives
 * with a reported list, then tells each listener what was added and removed. Nested calls such as
 * detachLocalDevice into unmap take the monitor again, so it has to be re-entrant for one thread.
 */
#include "devices/DeviceManager.h"

#include <algorithm>

#include "devices/DeviceManagerListener.h"
#include "devices/DeviceTypes.h"
#include "devices/LocalDevice.h"
#include "foundation/ZTrace.h"
#include "media/LinuxVMProvider.h"

DeviceManager::DeviceManager(MEDPSession& owner) : session(&owner) {}

DeviceManager::DeviceManager() = default;

// Only attached media get their pointers cleared; a medium that was registered but never attached
// is left as it is.
DeviceManager::~DeviceManager() {
    ZTRACE(0, "%s destuctor called\n", "DeviceManager::~DeviceManager");
    // The local media outlive the registry (the application owns them): leave none of them
    // pointing at a drive or a registry that is about to go.
    for (LocalDevice* local : attachedLocals) {
        local->setRemoteDevice(nullptr);
        local->forgetDeviceManager();
    }
    for (auto& remote : remoteDevices)
        remote->setLocalDevice(nullptr);
}

void DeviceManager::addListener(DeviceManagerListener& listener) {
    MonitorLock lock = monitor.acquireLock();
    listeners.push_back(&listener);
}

bool DeviceManager::removeListener(DeviceManagerListener& listener) {
    MonitorLock lock = monitor.acquireLock();
    auto found = std::find(listeners.begin(), listeners.end(), &listener);
    if (found == listeners.end())
        return false;
    listeners.erase(found);
    return true;
}

void DeviceManager::setVMProvider(VMProvider* newProvider) {
    MonitorLock lock = monitor.acquireLock();
    provider.reset(newProvider);
}

// Each call installs a fresh provider, measures the device with it, then registers the device. The
// device enters the list only once, and the index points at it even when an earlier device has the
// same id. A const char* failure is traced and rethrown before registration; other exceptions pass
// through untraced.
void DeviceManager::addLocalDevice(LocalDevice& device) {
    try {
        setVMProvider(new LinuxVMProvider());
        provider->initialize(device);
        device.markPropertiesKnown(); // measured once: getCapacity must not measure again
        MonitorLock lock = monitor.acquireLock();
        device.setDeviceManager(*this);
        localIndex[device.getId()] = &device;
        if (std::find(localDevices.begin(), localDevices.end(), &device) == localDevices.end())
            localDevices.push_back(&device);
    } catch (const char* text) {
        ZTRACE(0, "%s exception caught and thrown: %s\n", "DeviceManager::addLocalDevice", text);
        throw text;
    }
}

void DeviceManager::attachLocalDevice(LocalDevice& device) {
    MonitorLock lock = monitor.acquireLock();
    if (std::find(attachedLocals.begin(), attachedLocals.end(), &device) == attachedLocals.end())
        attachedLocals.push_back(&device);
}

// The pairing is undone and the device leaves the registry before it leaves the attached list, so
// the destructor no longer touches it.
void DeviceManager::detachLocalDevice(LocalDevice& device) {
    MonitorLock lock = monitor.acquireLock();
    unmap(device);
    removeLocalDevice(device);
    attachedLocals.erase(std::remove(attachedLocals.begin(), attachedLocals.end(), &device),
                         attachedLocals.end());
}

// Example: A and B both have id 2 and the index points at B. Removing B makes the index point at
// A, the last remaining device with id 2; removing A instead leaves the index on B.
void DeviceManager::removeLocalDevice(LocalDevice& device) {
    MonitorLock lock = monitor.acquireLock();
    auto found = std::find(localDevices.begin(), localDevices.end(), &device);
    if (found != localDevices.end())
        localDevices.erase(found);
    // The index must not keep a device that is no longer registered (map enters devices in
    // it too); another registered device with the same id (the later one) takes its place.
    auto entry = localIndex.find(device.getId());
    if (entry != localIndex.end() && entry->second == &device) {
        localIndex.erase(entry);
        for (auto it = localDevices.rbegin(); it != localDevices.rend(); ++it) {
            if ((*it)->getId() == device.getId()) {
                localIndex[device.getId()] = *it;
                break;
            }
        }
    }
}

bool DeviceManager::ownsRemote(const RemoteDevice* device) const {
    return std::any_of(remoteDevices.begin(), remoteDevices.end(),
                       [device](const std::unique_ptr<RemoteDevice>& d) { return d.get() == device; });
}

// The index moves to this drive, the newest with its id. Callers hold the monitor.
void DeviceManager::registerRemote(std::unique_ptr<RemoteDevice> device) {
    RemoteDevice* raw = device.get();
    remoteDevices.push_back(std::move(device));
    remoteIndex[raw->getId()] = raw;
}

// Points the id at the last owned drive with that id, or drops the id when none is left.
void DeviceManager::indexRemoteId(int id) {
    remoteIndex.erase(id);
    for (auto it = remoteDevices.rbegin(); it != remoteDevices.rend(); ++it) {
        if ((*it)->getId() == id) {
            remoteIndex[id] = it->get();
            return;
        }
    }
}

// Hands ownership back to the caller, or returns null when the drive is not owned here; the caller
// decides when it is destroyed.
std::unique_ptr<RemoteDevice> DeviceManager::deregisterRemote(RemoteDevice* device) {
    auto found = std::find_if(remoteDevices.begin(), remoteDevices.end(),
                              [device](const std::unique_ptr<RemoteDevice>& d) { return d.get() == device; });
    if (found == remoteDevices.end())
        return nullptr;
    std::unique_ptr<RemoteDevice> owned = std::move(*found);
    remoteDevices.erase(found);
    indexRemoteId(owned->getId());
    return owned;
}

RemoteDevice& DeviceManager::addRemoteDevice(std::unique_ptr<RemoteDevice> device) {
    MonitorLock lock = monitor.acquireLock();
    // The reference stays valid while the drive is registered, because the vector moves only the
    // unique_ptr and not the drive.
    RemoteDevice& registered = *device;
    registered.setDeviceManager(*this);
    registerRemote(std::move(device));
    return registered;
}

bool DeviceManager::removeRemoteDevice(RemoteDevice& device) {
    MonitorLock lock = monitor.acquireLock();
    // Matched by id rather than by address, so the first owned drive with the same id is the one
    // removed.
    auto found = std::find_if(remoteDevices.begin(), remoteDevices.end(),
                              [&device](const std::unique_ptr<RemoteDevice>& d) {
                                  return d->getId() == device.getId();
                              });
    if (found == remoteDevices.end())
        return false;
    RemoteDevice* entry = found->get();
    if (LocalDevice* local = entry->getLocalDevice())
        unmap(*local);
    deregisterRemote(entry); // destroyed here
    return true;
}

// Example: owned drives 1 (mapped) and 2, report [1, 3, 3]. Drive 1 is mapped, so it is listed as
// added; 3 is new and added; the second 3 is ignored. Drive 2 is left over, so it is unmapped,
// deregistered and listed as removed. A reported but unmapped owned drive appears in neither list.
void DeviceManager::updateRemoteDeviceList(const std::vector<ReportedRemoteDevice>& reported) {
    static const char* const where = "DeviceManager::updateRemoteDeviceList";
    std::vector<RemoteDevice*> added;
    std::vector<RemoteDevice*> removed;
    // Deregistered drives stay alive until the listeners have seen them.
    std::vector<std::unique_ptr<RemoteDevice>> retired;
    std::vector<DeviceManagerListener*> toNotify;
    {
        MonitorLock lock = monitor.acquireLock();
        std::vector<RemoteDevice*> working;
        for (auto& d : remoteDevices)
            working.push_back(d.get());
        std::vector<std::unique_ptr<RemoteDevice>> fresh;
        std::vector<int> seenIds;

        for (const ReportedRemoteDevice& d : reported) {
            // A disk id names one drive; a list naming it twice keeps the first entry.
            if (std::find(seenIds.begin(), seenIds.end(), d.id) != seenIds.end()) {
                ZTRACE(0, "%s ignoring repeated vdisk %i\n", where, d.id);
                continue;
            }
            seenIds.push_back(d.id);
            auto found = std::find_if(working.begin(), working.end(),
                                      [&d](RemoteDevice* e) { return e->getId() == d.id; });
            if (found != working.end()) {
                if ((*found)->getLocalDevice()) {
                    ZTRACE(4, "%s add mapped to new dev list\n", where);
                    added.push_back(*found);
                }
                ZTRACE(4, "%s remove existing device %i\n", where,
                       static_cast<int>(found - working.begin()));
                working.erase(found);
            } else {
                ZTRACE(4, "%s add new device to new dev list\n", where);
                fresh.push_back(std::make_unique<RemoteDevice>(*this, d.id, d.type, d.status, d.name));
                added.push_back(fresh.back().get());
            }
        }

        for (RemoteDevice* gone : working) {
            if (LocalDevice* local = gone->getLocalDevice())
                unmap(*local);
            ZTRACE(0, "%s Removing vdisk: %i - %s\n", where, gone->getId(),
                   gone->getDisplayableType().c_str());
            // Kept in retired so the pointers in removed stay valid until the listeners have
            // returned at the end of this method.
            retired.push_back(deregisterRemote(gone));
            removed.push_back(gone);
        }

        // fresh holds the new drives in the order they entered added, so one cursor registers each
        // of them. Entries for already-owned mapped drives fail the comparison and are skipped.
        size_t nextFresh = 0;
        for (RemoteDevice* entry : added) {
            ZTRACE(0, "%s Adding vdisk %i of type %s\n", where, entry->getId(),
                   entry->getDisplayableType().c_str());
            if (nextFresh < fresh.size() && fresh[nextFresh].get() == entry)
                registerRemote(std::move(fresh[nextFresh++]));
        }
        // A copy, so a listener that adds or removes listeners during the calls does not disturb
        // the loop.
        toNotify = listeners;
    }
    // Listeners run without the lock held: they map media, which sends requests.
    for (DeviceManagerListener* listener : toNotify)
        listener->remoteDeviceListChanged(*this, added, removed);
}

// A snapshot of raw pointers, which stay valid only while the drives remain registered.
std::vector<RemoteDevice*> DeviceManager::getRemoteDeviceList() {
    MonitorLock lock = monitor.acquireLock();
    std::vector<RemoteDevice*> list;
    for (auto& d : remoteDevices)
        list.push_back(d.get());
    return list;
}

int DeviceManager::getRemoteDeviceCount() {
    MonitorLock lock = monitor.acquireLock();
    return static_cast<int>(remoteDevices.size());
}

// An out-of-range position gives null here, whereas getLocalDeviceAt throws.
RemoteDevice* DeviceManager::getRemoteDeviceAt(int position) {
    MonitorLock lock = monitor.acquireLock();
    if (position < 0 || position >= static_cast<int>(remoteDevices.size()))
        return nullptr;
    return remoteDevices[static_cast<size_t>(position)].get();
}

RemoteDevice* DeviceManager::getRemoteDeviceForId(int id) {
    MonitorLock lock = monitor.acquireLock();
    auto found = remoteIndex.find(id);
    return found == remoteIndex.end() ? nullptr : found->second;
}

std::vector<LocalDevice*> DeviceManager::getLocalDeviceList() {
    MonitorLock lock = monitor.acquireLock();
    return localDevices;
}

int DeviceManager::getLocalDeviceCount() {
    MonitorLock lock = monitor.acquireLock();
    return static_cast<int>(localDevices.size());
}

LocalDevice* DeviceManager::getLocalDeviceAt(int index) {
    MonitorLock lock = monitor.acquireLock();
    if (index < 0 || index >= static_cast<int>(localDevices.size())) {
        ZTRACE(0, "%s throw Exception: Invalid index.\n", "DeviceManager::getLocalDeviceAt");
        throw "Invalid index.";
    }
    return localDevices[static_cast<size_t>(index)];
}

LocalDevice* DeviceManager::getLocalDeviceForId(int id) {
    MonitorLock lock = monitor.acquireLock();
    auto found = localIndex.find(id);
    return found == localIndex.end() ? nullptr : found->second;
}

// Returns the lowest id from 0 to 254 not used by a registered medium, or -1 when all are taken.
// With ids 0, 1 and 3 it returns 2.
int DeviceManager::getNextLocalDeviceId() {
    MonitorLock lock = monitor.acquireLock();
    for (int id = 0; id < 255; ++id) {
        bool taken = std::any_of(localDevices.begin(), localDevices.end(),
                                 [id](LocalDevice* d) { return d->getId() == id; });
        if (!taken)
            return id;
    }
    return -1;
}

// CD_DVD and ISO_IMAGE media match REMOTE_CD_DVD drives; every other local type, floppy devices
// and images included, matches REMOTE_BLOCK_DEVICE.
std::vector<RemoteDevice*> DeviceManager::getMatchingRemoteDevices(int localType) {
    const int wanted =
        (localType == CD_DVD || localType == ISO_IMAGE) ? REMOTE_CD_DVD : REMOTE_BLOCK_DEVICE;
    MonitorLock lock = monitor.acquireLock();
    std::vector<RemoteDevice*> matching;
    for (auto& d : remoteDevices)
        if (d->getType() == wanted)
            matching.push_back(d.get());
    return matching;
}

void DeviceManager::map(LocalDevice& local, RemoteDevice& remote) {
    MonitorLock lock = monitor.acquireLock();
    // A medium serves one drive and a drive one medium: undo older pairings of either side
    // so no pointer is left one-sided.
    if (RemoteDevice* previous = local.getRemoteDevice(); previous && previous != &remote)
        unmap(local);
    if (LocalDevice* previous = remote.getLocalDevice(); previous && previous != &local)
        unmap(*previous);
    // By this point, if local was paired with drive X and remote with medium M, X has status 0 and
    // no medium, and M has no drive.
    remote.setLocalDevice(&local);
    local.setRemoteDevice(&remote);
    // Updated even for a medium that is not in the local list, which is why removeLocalDevice
    // checks the index separately.
    localIndex[local.getId()] = &local;
    // Only drives the registry owns go into its index.
    if (ownsRemote(&remote))
        remoteIndex[remote.getId()] = &remote;
    remote.setDeviceStatus(1);
}

// For a medium without a drive, this only sets its null pointer again; otherwise the drive gets
// status 0 and loses its medium.
void DeviceManager::unmap(LocalDevice& local) {
    MonitorLock lock = monitor.acquireLock();
    if (RemoteDevice* remote = local.getRemoteDevice()) {
        remote->setDeviceStatus(0);
        remote->setLocalDevice(nullptr);
    }
    local.setRemoteDevice(nullptr);
}
