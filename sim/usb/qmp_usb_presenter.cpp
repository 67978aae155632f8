/*
 * Hot-plugs a FAT image into a QEMU guest as USB storage through QMP. present() makes the image,
 * connects, adds a raw block node on the file, then adds a usb-storage device on that node.
 * nodeAdded_ and plugged_ record which steps succeeded, so withdraw() undoes only those, in
 * reverse order, before closing QMP and deleting the image. readImage() reads the image file
 * itself.
 */
#include "usb/qmp_usb_presenter.h"

#include "usb/fat_image.h"

#include <cstdio>
#include <unistd.h>

namespace sim {

QmpUsbPresenter::QmpUsbPresenter(Options options) : options_(std::move(options)) {}

QmpUsbPresenter::~QmpUsbPresenter() { withdraw(); }

void QmpUsbPresenter::removeImage() {
    if (!image_.empty()) unlink(image_.c_str());
    if (ownWorkDir_ && !workDir_.empty()) rmdir(workDir_.c_str());
    image_.clear();
    workDir_.clear();
    ownWorkDir_ = false;
}

bool QmpUsbPresenter::present(unsigned imageMiB, std::string* error) {
    // Already plugged: no new image is made, even for a larger imageMiB.
    if (plugged_) return true;
    const uint32_t size = virtualUsbSizeMiB(options_.sizeMiB, imageMiB);
    if (size == 0) {
        *error = "virtual USB size must be 1 to 4096 MiB";
        return false;
    }
    workDir_ = options_.workDir;
    if (workDir_.empty()) {
        if (!makeTempFolder(&workDir_, error)) return false;
        ownWorkDir_ = true;
    }
    image_ = workDir_ + "/virtual_usb.img";
    // Short-circuit: QMP is connected only once the image exists.
    bool ok = makeFatImage(image_, size, error) && qmp_.connect(options_.qmpSocket, error);
    if (ok) {
        ok = qmp_.execute("{\"execute\":\"blockdev-add\",\"arguments\":{\"driver\":\"raw\",\"node-name\":" +
                              QmpClient::quote(kNodeName) + ",\"file\":{\"driver\":\"file\",\"filename\":" +
                              QmpClient::quote(image_) + "}}}",
                          error);
        nodeAdded_ = ok;
    }
    if (ok) {
        ok = qmp_.execute("{\"execute\":\"device_add\",\"arguments\":{\"driver\":\"usb-storage\",\"id\":" +
                              QmpClient::quote(kDeviceId) + ",\"drive\":" + QmpClient::quote(kNodeName) +
                              ",\"bus\":" + QmpClient::quote(options_.bus) + "}}",
                          error);
        plugged_ = ok;
    }
    // withdraw() removes the image and any node added, and the reason of the failed step is what
    // is returned.
    if (!ok) {
        std::string ignored = *error;
        withdraw();
        *error = ignored;
    }
    return ok;
}

void QmpUsbPresenter::withdraw() {
    std::string ignored;
    if (plugged_) {
        // USB is unplugged at once; the drive can go when QEMU says the device has.
        if (qmp_.execute("{\"execute\":\"device_del\",\"arguments\":{\"id\":" + QmpClient::quote(kDeviceId) + "}}",
                         &ignored))
            qmp_.awaitEvent("DEVICE_DELETED", QmpClient::quote(kDeviceId), 5000);
        // When device_del fails no event is awaited; plugged_ is cleared either way, and a wait
        // that times out after 5000 ms still goes on to blockdev-del.
        plugged_ = false;
    }
    if (nodeAdded_) {
        qmp_.execute("{\"execute\":\"blockdev-del\",\"arguments\":{\"node-name\":" + QmpClient::quote(kNodeName) + "}}",
                     &ignored);
        nodeAdded_ = false;
    }
    // Closing also drops stored events, so a later DEVICE_DELETED wait cannot match an old one.
    qmp_.close();
    removeImage();
}

bool QmpUsbPresenter::readImage(std::vector<uint8_t>* data, std::string* error) {
    data->clear();
    if (!plugged_) {
        *error = "no virtual USB device is presented";
        return false;
    }
    // Reads the image file on this side rather than through the guest.
    return readFromFat(image_, image_ + ".read", data, error);
}

// Runs present() with lastError_ as the error, cleared first, and logs a failure to standard
// error; readImage() below does the same.
bool QmpUsbPresenter::present(unsigned imageMiB) {
    lastError_.clear();
    if (present(imageMiB, &lastError_)) return true;
    std::fprintf(stderr, "vantro-sim: virtual USB device: %s\n", lastError_.c_str());
    return false;
}

bool QmpUsbPresenter::readImage(std::vector<uint8_t>* data) {
    lastError_.clear();
    if (readImage(data, &lastError_)) return true;
    std::fprintf(stderr, "vantro-sim: virtual USB device: %s\n", lastError_.c_str());
    return false;
}

} // namespace sim
