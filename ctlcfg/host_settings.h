// Settings the library's record has no operation for (boot device, power restore policy,
// cipher suite privileges), read and written with standard IPMI commands that the controller
// object sends through the host library's generic command entry point.
#pragma once

#include "outcome.h"
#include "setting_types.h"

#include <cstdint>
#include <vector>

namespace ctlcfg {

// Network functions and commands of these requests.
namespace hostcmd {
constexpr uint8_t kChassis = 0x00, kSensorEvent = 0x04, kTransport = 0x0C;
constexpr uint8_t kGetChassisStatus = 0x01, kSetPowerRestorePolicy = 0x06, kSetBootOptions = 0x08,
                  kGetBootOptions = 0x09;
constexpr uint8_t kGetSensorReading = 0x2D;
constexpr uint8_t kSetLanParameter = 0x01, kGetLanParameter = 0x02;
} // namespace hostcmd

// One request and its answer: the data after the completion code. A completion code other
// than 00h, or no answer, is a Failure classified as the library calls' are.
class HostIo {
public:
    virtual ~HostIo() = default;
    virtual bool command(const char* what, uint8_t netfn, uint8_t cmd, const std::vector<uint8_t>& request,
                         std::vector<uint8_t>& reply, Failure& f) = 0;
    // The LAN channel's number, as the library found it.
    virtual bool lanChannel(uint8_t& channel, Failure& f) = 0;
};

// How one such setting is read and written; write null for read-only ones.
struct HostAccess {
    const char* command; // named in messages: "Get System Boot Options"
    bool (*read)(HostIo& io, unsigned index, Value& v, Failure& f);
    bool (*write)(HostIo& io, unsigned index, const Value& v, Failure& f);
};

extern const HostAccess kBootDeviceAccess, kBootPersistentAccess, kRestorePolicyAccess, kCipherPrivilegeAccess,
    kCipherSuitesAccess;
extern const std::vector<EnumName> kBootDevices, kCipherPrivileges;

} // namespace ctlcfg
