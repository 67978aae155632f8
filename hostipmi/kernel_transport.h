// IPMI through the Linux kernel's IPMI driver (ipmi_msghandler with ipmi_devintf, and ipmi_si
// or ipmi_ssif): requests go out with IPMICTL_SEND_COMMAND, each tagged with its own message
// id, and the reply with that id is taken with IPMICTL_RECEIVE_MSG_TRUNC once poll says one
// is there. Replies to earlier requests that timed out, and events, are passed over.
//
// Addressing: the controller itself through the system interface's BMC channel; another
// responder slave address over IPMB on the channel given, which the driver wraps in Send
// Message for us. The 32-bit build uses the header's structures as they are: a 64-bit kernel
// translates them through its compat ioctls.
#pragma once

#include "device_calls.h"
#include "ipmi_codes.h"
#include "ipmi_transport.h"

#include <string>
#include <vector>

namespace hostipmi {

// The device nodes tried in order: udev's usual name, then devfs-style names.
const std::vector<std::string>& defaultDevicePaths();

class KernelTransport : public Transport {
public:
    explicit KernelTransport(DeviceCalls& calls = systemDeviceCalls(),
                             std::vector<std::string> paths = defaultDevicePaths());
    ~KernelTransport() override;
    KernelTransport(const KernelTransport&) = delete;
    KernelTransport& operator=(const KernelTransport&) = delete;

    Reply transact(const Request& request, int timeoutMs) override;
    uint8_t controllerAddress() override;
    std::string lastError() const override { return error_; }

private:
    uint32_t openDevice();
    void closeDevice();
    uint32_t failure(uint32_t status, const std::string& text);
    uint32_t deviceError(const char* what, int err);
    uint32_t send(const Request& request, long msgid, int timeoutMs);
    Reply await(const Request& request, long msgid, int timeoutMs);

    DeviceCalls& calls_;
    std::vector<std::string> paths_;
    std::string path_; // the node open now
    int fd_ = -1;
    uint8_t controller_ = kBmcSlaveAddress;
    long nextId_ = 1;
    std::string error_;
};

} // namespace hostipmi
