/*
 * Turns callbacks from the session and the device registry into steps of RemdiskAPP. A login
 * status of 0 asks for the virtual disk list, and the list update that follows maps the drive. A
 * status of -1 ends the app with a credentials message, and any other status ends it with a login
 * failure. Of the device-registry callbacks, only a changed remote list reaches the app; the
 * others only trace.
 */
#include "app/RemdiskListeners.h"

#include <cstdio>

#include "app/RemdiskAPP.h"
#include "foundation/ZTrace.h"

void RemdiskAPPVMListener::loginResponse(int status) {
    if (status == 0) {
        std::printf(" Login success.\n");
        // Flushed so the success line is on screen before the disk list is requested.
        std::fflush(stdout);
        app.requestVDiskInfo();
        return;
    }
    app.endAfterRefusal(status == -1 ? " Failed to acquire credentials.\n"
                                     : " Login Failed: check username, password and user privileges.\n");
}

void RemdiskAPPVMListener::vdiskListUpdate() { app.MapDrive(); }

void VMAPPDeviceManagerListener::localDeviceListChanged(DeviceManager&) {
    ZTRACE(0, "%s called\n", "VMAPPDeviceManagerListener::localDeviceListChanged");
}

void VMAPPDeviceManagerListener::localDeviceAdded(DeviceManager&, std::vector<LocalDevice*>&) {
    ZTRACE(0, "%s called\n", "VMAPPDeviceManagerListener::localDeviceAdded");
}

void VMAPPDeviceManagerListener::remoteDeviceListChanged(DeviceManager&, std::vector<RemoteDevice*>&,
                                                         std::vector<RemoteDevice*>&) {
    ZTRACE(0, "%s called\n", "VMAPPDeviceManagerListener::remoteDeviceListChanged");
    app.fireRemoteDeviceListChanged();
}

void VMAPPDeviceManagerListener::deviceMapped(DeviceManager&, RemoteDevice&) {
    ZTRACE(0, "%s called\n", "VMAPPDeviceManagerListener::deviceMapped\n");
}

void VMAPPDeviceManagerListener::deviceUnmapped(DeviceManager&, LocalDevice&, RemoteDevice&) {
    ZTRACE(0, "%s called\n", "VMAPPDeviceManagerListener::deviceUnmapped");
}
