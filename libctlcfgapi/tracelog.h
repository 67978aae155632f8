// Trace-log helpers shared by the library's modules. Each module defines RAC_MODULE (its
// name as it appears in the trace lines) before including this header.
#pragma once

#include "ctlcfgapi.h"

#define RAC_DEBUG(fmt, ...) \
    TraceLogMessage(TRACELOG_LEVEL_DEBUG, "DEBUG: %s [%d]: " fmt, RAC_MODULE, __LINE__, ##__VA_ARGS__)
#define RAC_ERROR(fmt, ...) \
    TraceLogMessage(TRACELOG_LEVEL_ERROR, "ERROR: %s [%d]: " fmt, RAC_MODULE, __LINE__, ##__VA_ARGS__)
#define RAC_DUMP(title, addr, len) TraceHexDump(TRACELOG_LEVEL_DEBUG, (title), (addr), (len))
// A dump of bytes that are secret as a whole (a password, a key, a community string).
#define RAC_DUMP_SECRET(title, addr, len) racTraceHexDumpRedacted(TRACELOG_LEVEL_DEBUG, (title), (addr), (len), nullptr)

#ifdef __cplusplus
// TraceHexDump, with the bytes flagged in secret (one flag per byte) shown as "**" in the hex
// columns and "*" in the character column; a null secret flags every byte. The layout, the
// address and the length stay as they are.
void racTraceHexDumpRedacted(uint32_t levelMask, const char* title, const void* address, uint32_t length,
                             const bool* secret);
#endif

// Entry line of an operation of the interface record.
#define RAC_TRACE_OP(name) RAC_DEBUG("\n****************************************\n%s:\n\n", name)
// Entry line of a shared internal function.
#define RAC_TRACE_FN(name) RAC_DEBUG("\n%s:\n\n", name)

#ifdef __cplusplus
namespace {

// The result line every operation ends with: a failure is written with its status text.
inline unsigned racResult(const char* op, unsigned st) {
    if (st != RACIPMI_SUCCESS)
        RAC_ERROR("\nRacIpmi::%s Return Code: %u -- %s\n\n", op, st, RacIpmiGetStatusStr(st));
    return st;
}

} // namespace
#endif
