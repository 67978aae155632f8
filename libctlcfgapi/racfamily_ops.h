// Helpers of the standard IPMI families (LAN channel and NIC, alerting, serial and SOL,
// users, system information, chassis and sessions) that stay inside the library. The
// operations themselves and the shared functions that take the instance data are declared
// in the public header.
#pragma once

#include "racipmi_private.h"

#ifdef __cplusplus
extern "C" {
#endif

// Channel access bytes shared by the LAN, serial and PET operations: the non-volatile read,
// and the double write (as given, then with the byte whose set selector is 01b switched to
// 10b, the volatile setting). traceForm selects the write's trace and error lines.
enum RacAccessTraceForm {
    RAC_ACCESS_TRACE_LAN = 0,    // channel, access, limits
    RAC_ACCESS_TRACE_PET = 1,    // a channel number shown as 0 first; "Vexa Return Status"
    RAC_ACCESS_TRACE_SERIAL = 2  // as LAN, with a blank before each line end
};
unsigned racGetChannelAccess(RacIpmiPrivateData* pData, u8 channel, u8 bytes[2]);
unsigned racSetChannelAccess(RacIpmiPrivateData* pData, u8 channel, u8 access, u8 limits,
                             int traceForm);
unsigned racSetChanPrivLimit(RacIpmiPrivateData* pData, u8 channel, u32 limit, int traceForm);
unsigned racGetChanPrivLimit(RacIpmiPrivateData* pData, u8 channel, u32* limit);

#ifdef __cplusplus
}
#endif
