// The virtual USB storage device shown to a QEMU guest: at phase 1 a FAT image file is made
// and hot-plugged into the guest as a USB mass-storage device through QEMU's QMP socket
// (blockdev-add, device_add usb-storage on the xHCI bus); withdrawing unplugs it (device_del,
// then blockdev-del once QEMU reports the device gone). What the guest copied is read from the
// image file.
#pragma once

#include "ipmi/virtual_usb_presenter.h"
#include "usb/qmp_client.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class QmpUsbPresenter : public VirtualUsbPresenter {
public:
    struct Options {
        std::string qmpSocket;          // QEMU's -qmp unix socket
        std::string bus = "xhci.0";     // the guest's USB controller (-device qemu-xhci,id=xhci)
        uint32_t sizeMiB = 16;          // the smallest device presented
        std::string workDir;            // where the image file lives; empty: a temporary folder
    };
    // The names the device and its drive have in QEMU.
    static constexpr const char* kNodeName = "vantro-usb";
    static constexpr const char* kDeviceId = "vantro-usb-key";

    explicit QmpUsbPresenter(Options options);
    ~QmpUsbPresenter() override; // withdraws

    bool present(unsigned imageMiB, std::string* error);
    bool readImage(std::vector<uint8_t>* data, std::string* error);

    // The controller's side: the reason is kept in lastError() and written to standard error.
    bool present(unsigned imageMiB) override;
    bool readImage(std::vector<uint8_t>* data) override;
    void withdraw() override;
    const std::string& lastError() const { return lastError_; }

    bool presented() const { return plugged_; }
    const std::string& imagePath() const { return image_; }

private:
    void removeImage();

    Options options_;
    QmpClient qmp_;
    std::string workDir_;
    bool ownWorkDir_ = false;
    std::string image_;
    bool nodeAdded_ = false;
    bool plugged_ = false;
    std::string lastError_;
};

} // namespace sim
