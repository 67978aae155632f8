// "libhstbas32.so": the host information of the updater's variant A. Its first output says
// where the system ID came from (1 the firmware, 2 the configuration file); the last is 0.
#include "command_record.h"

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int HSTBASHostInfoEx(uint8_t* info, uint16_t* systemId,
                                                                        uint32_t* extra) {
    if (extra) *extra = 0;
    uint16_t id = 0;
    uint8_t source = 0;
    if (systemId == nullptr || !hostupd::hostSystemId(&id, &source)) return 0;
    if (info) *info = source;
    *systemId = id;
    return 1;
}
