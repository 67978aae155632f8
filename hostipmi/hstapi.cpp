// "libhstapi32.so", the updater's variant B: the host information (as "libhstbas32.so" gives
// it) and IPMI commands through an access handle opened with HIPOpen(4136, 1).
#include "command_record.h"

#include <cstdint>
#include <mutex>
#include <set>

namespace {

// Guards gHandles and gNext, which HIPOpen, HIPClose and isOpen may touch from several threads.
std::mutex gMu;
std::set<int> gHandles;
// Handles count up from 3 and are not reused: the first two successful opens return 3 and 4.
int gNext = 3;

bool isOpen(int handle) {
    std::lock_guard<std::mutex> lock(gMu);
    return gHandles.count(handle) != 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int HIPOpen(int kind, int mode) {
    // Any other kind or mode gets -1, and no handle is recorded.
    if (kind != 4136 || mode != 1) return -1;
    std::lock_guard<std::mutex> lock(gMu);
    gHandles.insert(gNext);
    return gNext++;
}

__attribute__((visibility("default"))) void HIPClose(int handle) {
    std::lock_guard<std::mutex> lock(gMu);
    // Closing an unknown or already closed handle does nothing.
    gHandles.erase(handle);
}

__attribute__((visibility("default"))) int HIPHostInfoEx(int handle, uint8_t* info, uint16_t* systemId,
                                                         uint32_t* extra) {
    // Without an open handle this returns 0 and leaves the outputs untouched.
    if (!isOpen(handle)) return 0;
    return hostupd::hostInfo(info, systemId, extra);
}

__attribute__((visibility("default"))) int HIPIPMICommand(int handle, BrdIPMICmdIoctlReq* request,
                                                          BrdIPMICmdIoctlReq* response) {
    if (!isOpen(handle)) return 0;
    // The caller's structures are read and filled as raw records in the command_record.h layout.
    return hostupd::forwardCommand(reinterpret_cast<const uint8_t*>(request), reinterpret_cast<uint8_t*>(response));
}

} // extern "C"
