// "libhstbas32.so": the host information of the updater's variant A. Its first output says
// where the system ID came from (1 the firmware, 2 the configuration file); the last is 0.
#include "command_record.h"

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int HSTBASHostInfoEx(uint8_t* info, uint16_t* systemId,
                                                                        uint32_t* extra) {
    return hostupd::hostInfo(info, systemId, extra);
}
