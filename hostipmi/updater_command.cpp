// The updater's command record over the host libraries' transport.
#include "command_record.h"
#include "hstipm_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hostupd {

namespace {

// Reply wait per command, in the libraries' 10 ms units: 3.2 s, as the libraries' other
// calls are given. Test builds take VANTRO_BMC_TIMEOUT_MS (10 to 60000) in its place.
int32_t replyTimeoutUnits() {
#ifdef HOSTIPMI_TEST_LINKS
    const char* env = std::getenv("VANTRO_BMC_TIMEOUT_MS");
    if (env && *env) {
        char* end = nullptr;
        errno = 0;
        long ms = std::strtol(env, &end, 10);
        if (errno == 0 && *end == '\0' && ms >= 10 && ms <= 60000) return static_cast<int32_t>(ms / 10);
    }
#endif
    return 320;
}

} // namespace

int forwardCommand(const uint8_t* request, uint8_t* response) {
    if (request == nullptr || response == nullptr) return 0;
    const uint32_t length = get32(request, kRequestLength);
    if (get32(request, kKind) != kRequestKind || length < 2 || length > kMessageSize) return 0;
    const uint8_t netfnLun = request[kMessage];
    const uint8_t cmd = request[kMessage + 1];
    hostipmi::Bytes data(request + kMessage + 2, request + kMessage + length);

    std::memset(response, 0, kRecordSize);
    // The responder address at offset 63: the controller's own goes through the system
    // interface, any other over IPMB on the primary channel.
    hstipm::Reply r = hstipm::call(hstipm::Target{request[kSlave], 0}, static_cast<uint8_t>(netfnLun >> 2),
                                   netfnLun & 3, cmd, data, replyTimeoutUnits());
    if (!hstipm::isCompletionCode(r.status)) {
        put32(response, kStatus, r.status); // no reply: the record says why
        return 1;
    }
    const uint8_t cc = r.status == 0 ? 0 : static_cast<uint8_t>(r.status - hstipm::kCcBase);
    size_t n = r.data.size();
    if (n > kMessageSize - 3) n = kMessageSize - 3; // what the record can carry
    response[kMessage] = static_cast<uint8_t>(netfnLun + 4); // the response network function
    response[kMessage + 1] = cmd;
    response[kMessage + 2] = cc;
    if (n) std::memcpy(response + kMessage + 3, r.data.data(), n);
    put32(response, kResponseLength, static_cast<uint32_t>(3 + n));
    return 1;
}

} // namespace hostupd
