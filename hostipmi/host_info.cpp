// The host information of the updater's libraries: the system ID (see system_id.h).
#include "command_record.h"
#include "system_id.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace hostupd {

namespace {

#ifdef HOSTIPMI_TEST_LINKS
// Test builds: VANTRO_HOST_SYSTEM_ID (decimal or 0x-hex, up to FFFFh; 0 allowed, as a host
// reporting 0 is one of the updater's cases) stands for the host's firmware when set.
bool testSystemId(const char* env, uint16_t* id) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(env, &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFF || env[0] == '-') return false;
    *id = static_cast<uint16_t>(v);
    return true;
}
#endif

bool hostSystemId(uint16_t* id, uint8_t* source) {
#ifdef HOSTIPMI_TEST_LINKS
    const char* env = std::getenv("VANTRO_HOST_SYSTEM_ID");
    if (env != nullptr && *env != '\0') {
        *source = 1;
        return testSystemId(env, id);
    }
#endif
    hostipmi::SystemId s = hostipmi::readSystemId();
    if (s.from == hostipmi::SystemIdFrom::None) {
        static std::mutex mu;
        static std::string reported;
        std::lock_guard<std::mutex> lock(mu);
        if (s.error != reported) std::fprintf(stderr, "%s: %s\n", HOSTIPMI_LIBRARY, s.error.c_str());
        reported = s.error;
        return false;
    }
    *id = s.id;
    *source = static_cast<uint8_t>(s.from);
    return true;
}

} // namespace

int hostInfo(uint8_t* info, uint16_t* systemId, uint32_t* extra) {
    if (extra) *extra = 0;
    uint16_t id = 0;
    uint8_t source = 0;
    if (systemId == nullptr || !hostSystemId(&id, &source)) return 0;
    if (info) *info = source;
    *systemId = id;
    return 1;
}

} // namespace hostupd
