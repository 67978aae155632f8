// The host libraries' side of the wire: one transport per process and the reporting of its
// failures. The kernel's IPMI device always, unless a test build is told otherwise
// (VANTRO_BMC names a VM-protocol BMC; such builds define HOSTIPMI_TEST_LINKS).
#pragma once

#include "ipmi_transport.h"

#include <memory>

#include <cstdint>

namespace hstipm {

using hostipmi::Reply;
using hostipmi::Target;
constexpr uint32_t kTimeout = hostipmi::kTimeout;
constexpr uint32_t kCcBase = hostipmi::kCcBase;

// The status of a reply that carries the controller's completion code `code`.
constexpr uint32_t ccStatus(uint8_t code) { return kCcBase + code; }
// Whether a status is a completion code (the controller's answer, 0 included) rather than a
// failure to reach the controller; C3h stands for a time-out either way.
constexpr bool isCompletionCode(uint32_t status) {
    return status == 0 || (status > kCcBase && status <= kCcBase + 0xFF && status != kTimeout);
}

// The libraries' time-out argument is in units of 10 ms (320: 3.2 s per reply).
int replyTimeoutMs(int32_t timeout);

Reply call(const Target& target, uint8_t netfn, uint8_t lun, uint8_t cmd, const hostipmi::Bytes& req,
           int32_t timeout);
// To the controller itself, LUN 0.
inline Reply call(uint8_t netfn, uint8_t cmd, const hostipmi::Bytes& req, int32_t timeout) {
    return call(Target{}, netfn, 0, cmd, req, timeout);
}

// The controller's slave address as the transport knows it.
uint8_t controllerAddress();

// Drops the transport so the next request starts afresh.
void resetLink();

// From now on every request goes through t (a controller on the LAN, hstipm_lan.cpp), until
// releaseTransport, which drops it (a LAN session closes) and returns to the kernel's device.
void installTransport(std::unique_ptr<hostipmi::Transport> t);
void releaseTransport();

} // namespace hstipm
