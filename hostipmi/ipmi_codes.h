// The IPMI network functions, commands and completion codes the host libraries send and read,
// each named once (IPMI 2.0: the commands by network function, completion codes in table 5-2).
#pragma once

#include <cstdint>

namespace hostipmi {

namespace netfn {
constexpr uint8_t kChassis = 0x00, kSensorEvent = 0x04, kApp = 0x06, kStorage = 0x0A, kTransport = 0x0C,
                  kOem = 0x2E;
}

namespace cmd {
// Application (06h)
constexpr uint8_t kGetDeviceId = 0x01, kGetWatchdogTimer = 0x25, kGetSystemGuid = 0x37, kGetSessionInfo = 0x3D,
                  kSetChannelAccess = 0x40, kGetChannelAccess = 0x41, kGetChannelInfo = 0x42,
                  kSetUserAccess = 0x43, kGetUserAccess = 0x44, kSetUserName = 0x45, kGetUserName = 0x46,
                  kSetUserPassword = 0x47, kSetUserPayloadAccess = 0x4C, kGetUserPayloadAccess = 0x4D,
                  kSetChannelSecurityKeys = 0x56, kSetSystemInfoParameters = 0x58,
                  kGetSystemInfoParameters = 0x59;
// Chassis (00h)
constexpr uint8_t kGetChassisStatus = 0x01, kChassisControl = 0x02;
// Sensor/Event (04h)
constexpr uint8_t kGetPefCapabilities = 0x10, kSetPefConfiguration = 0x12, kGetPefConfiguration = 0x13,
                  kAlertImmediate = 0x16, kGetSensorReading = 0x2D;
// Storage (0Ah)
constexpr uint8_t kReadFruData = 0x11, kReserveSdrRepository = 0x22, kGetSdr = 0x23, kReserveSel = 0x42,
                  kGetSelEntry = 0x43, kClearSel = 0x47, kGetSelTime = 0x48, kSetSelTime = 0x49;
// Transport (0Ch)
constexpr uint8_t kSetLanConfiguration = 0x01, kGetLanConfiguration = 0x02, kSetSerialConfiguration = 0x10,
                  kGetSerialConfiguration = 0x11, kSetSolConfiguration = 0x21, kGetSolConfiguration = 0x22;
// The controller's OEM extended configuration (network function 2Eh)
constexpr uint8_t kGetExtendedConfig = 0x02, kSetExtendedConfig = 0x03;
} // namespace cmd

// Completion codes the libraries give themselves when a reply cannot be used.
namespace cc {
constexpr uint8_t kInvalidCommand = 0xC1, kTimeout = 0xC3, kCannotReturnRequestedBytes = 0xCA, kNotPresent = 0xCB,
                  kInvalidDataField = 0xCC, kCannotProvideResponse = 0xCE, kUnspecified = 0xFF;
}

// The controller's own slave address on IPMB, unless the driver knows another.
constexpr uint8_t kBmcSlaveAddress = 0x20;

} // namespace hostipmi
