// One IPMI request and its reply as the host libraries see them, whatever carries them: the
// kernel's IPMI device (always, unless a test names another link) or the VM-protocol TCP link
// that tests use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostipmi {

using Bytes = std::vector<uint8_t>;

// Statuses of one exchange, as the libraries' entry points report them. The callers treat
// kTimeout and kBusy as time-outs and retry them; every other non-zero status is final.
constexpr uint32_t kOk = 0;
constexpr uint32_t kBusy = 3;            // the driver's queue stayed full: try again
constexpr uint32_t kCcBase = 0x1000;     // + the controller's completion code
constexpr uint32_t kTimeout = 0x10C3;    // no reply in time (also the completion code C3h)
constexpr uint32_t kNoDevice = 0x2001;   // no IPMI device node, or no driver behind it
constexpr uint32_t kNoPermission = 0x2002; // the device exists but may not be opened (not root)
constexpr uint32_t kDeviceGone = 0x2003; // the device went away under an open handle
constexpr uint32_t kRefused = 0x2004;    // the driver will not send this request
constexpr uint32_t kTruncated = 0x2005;  // the reply was longer than any IPMI message
constexpr uint32_t kBadReply = 0x2006;   // a reply without a completion code
constexpr uint32_t kIoError = 0x2007;    // any other failure of the device

// Where a request goes: the controller itself (the system interface's BMC channel) unless
// responder is another slave address, which is reached over IPMB on the given channel.
struct Target {
    uint8_t responder = 0; // 0: the controller, whatever its address
    uint8_t channel = 0;
};

struct Request {
    Target target;
    uint8_t netfn = 0;
    uint8_t lun = 0;
    uint8_t cmd = 0;
    Bytes data;
};

struct Reply {
    uint32_t status = kTimeout;
    Bytes data; // after the completion code; kept also when the code is not 0
};

class Transport {
public:
    virtual ~Transport() = default;
    virtual Reply transact(const Request& request, int timeoutMs) = 0;
    // The controller's own slave address (20h unless the driver knows better).
    virtual uint8_t controllerAddress() = 0;
    // What went wrong last, in words a user can act on; empty after a success.
    virtual std::string lastError() const = 0;
};

} // namespace hostipmi
