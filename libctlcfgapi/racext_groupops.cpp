// The group operations of the extended configuration: readiness gate, index check, cache,
// and the generic read and write over the group table; the exported operations are thin
// entries into them.
#define RAC_MODULE "racext"
#include "racext_groups.h"
#include "racipmi_ops.h"
#include "tracelog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Holds pointers into the instance's cache area for one group index: the validity word and the
// record copy.
struct CacheSlot {
    u32* valid;
    u8* copy;
};

// The cached copy of group g at index (null members for an uncached group).
CacheSlot cacheSlot(RacIpmiPrivateData* pd, const RacGroup& g, u8 index) {
    if (g.cache < 0 || (g.flags & kRacNoCache) != 0) return {nullptr, nullptr};
    // Each cache starts with one u32 validity word per index, followed by one record copy per
    // index. For example, the email-alert group (indexes 1 to 4, 99-byte records) at index 3 uses
    // slot 2: its validity word is at base + 8 and its copy at base + 16 + 198.
    u8* base = reinterpret_cast<u8*>(&pd->groups) + g.cache;
    unsigned count = static_cast<unsigned>(g.lastIndex - g.firstIndex) + 1u;
    // The index must already be in range. enter checks it before a read, and a write invalidates
    // only after enter has succeeded.
    unsigned slot = static_cast<unsigned>(index - g.firstIndex);
    return {reinterpret_cast<u32*>(base) + slot, base + count * sizeof(u32) + slot * g.recordSize};
}

// For a group without an index both bounds are 0, so only index 0 passes.
bool indexInRange(const RacGroup& g, u8 index) { return index >= g.firstIndex && index <= g.lastIndex; }

// Arguments and readiness, the steps every read and write starts with.
unsigned enter(RacIpmi* r, const RacGroup& g, u8 index, const void* record) {
    // A null handle, private data or record, or an index outside the group's range, is refused
    // before the gate, so no controller traffic happens.
    if (r == nullptr || r->pPrivateData == nullptr || record == nullptr || !indexInRange(g, index))
        return RACIPMI_INVALID_INPUT_PARAM;
    if ((g.flags & kRacNoGate) != 0) return RACIPMI_SUCCESS;
    return racReadinessGate(r);
}

} // namespace

unsigned racReadinessGate(RacIpmi* r) {
    using StatusFn = unsigned (*)(RacIpmi*, u32*);
    // A status function stored in the handle is used in place of the library's getRacStatus. A
    // failure from it is returned unchanged.
    StatusFn fn = r->getRacStatus != nullptr ? reinterpret_cast<StatusFn>(r->getRacStatus) : getRacStatus;
    u32 word = 0;
    unsigned st = fn(r, &word);
    if (st != RACIPMI_SUCCESS) return st;
    if ((word & RAC_STATUS_CONFIG_READY) == 0) {
        RAC_ERROR("\nRAC is in NOT READY State\n\n");
        return RACIPMI_RAC_NOT_READY;
    }
    return RACIPMI_SUCCESS;
}

void racInvalidateGroup(RacIpmiPrivateData* pd, const RacGroup& g, u8 index) {
    CacheSlot c = cacheSlot(pd, g, index);
    // Uncached groups have no validity word, so nothing happens for them.
    if (c.valid != nullptr) *c.valid = 0;
}

unsigned racGroupRead(RacIpmi* r, const RacGroup& g, const char* op, u8 index, void* out) {
    RAC_TRACE_OP(op);
    // This only traces a null record for the IPv6 URL group; enter still refuses it below.
    if (out == nullptr && &g == &kRacGroup_RacIPv6URLGroup) {
        std::printf("pRacIPv6URLGroup = NULL\n");
        std::fflush(stdout);
    }
    unsigned st = enter(r, g, index, out);
    if (st != RACIPMI_SUCCESS) return racResult(op, st);
    RacIpmiPrivateData* pd = r->pPrivateData;
    CacheSlot c = cacheSlot(pd, g, index);
    // A cache hit returns the stored copy directly, with no controller request and without going
    // through racResult.
    if (c.valid != nullptr && *c.valid) {
        std::memcpy(out, c.copy, g.recordSize);
        return RACIPMI_SUCCESS;
    }
    // The wire form and the decoded record use separate buffers, so out and the cache change only
    // after the whole read and unpack have succeeded. A failed read leaves both as they were.
    u8* scratch = static_cast<u8*>(std::calloc(1, g.wireSize));
    u8* record = static_cast<u8*>(std::calloc(1, g.recordSize));
    u16 len = 0;
    if (scratch == nullptr || record == nullptr) st = RACIPMI_MEM_ALLOC_FAILED;
    if (st == RACIPMI_SUCCESS) st = getRacExtCfgParam(pd, g.token, index, g.wireSize, &len, scratch);
    if (st == RACIPMI_SUCCESS) {
        // len is the reply length. Bytes past it unpack as zeros, and an oversized string length
        // makes the whole read fail.
        st = racUnpackGroup(g, scratch, len, record);
        if (st != RACIPMI_SUCCESS)
            RAC_ERROR("\n%s: a string length from the RAC exceeds its field\n\n", op);
    }
    if (st == RACIPMI_SUCCESS) {
        if (c.valid != nullptr) {
            std::memcpy(c.copy, record, g.recordSize);
            *c.valid = 1;
        }
        std::memcpy(out, record, g.recordSize);
    }
    std::free(scratch);
    std::free(record);
    return racResult(op, st);
}

// A write never stores into the cache. A successful write invalidates it, so the next read fetches
// the whole group, including fields the mask did not select.
unsigned racGroupWrite(RacIpmi* r, const RacGroup& g, const char* op, u8 index, u16 mask,
                       const void* in) {
    RAC_TRACE_OP(op);
    unsigned st = enter(r, g, index, in);
    u8* wire = nullptr;
    u16 len = 0;
    if (st == RACIPMI_SUCCESS) {
        wire = static_cast<u8*>(std::calloc(1, g.wireSize));
        // An allocation failure returns at once and skips the virtual-media rule below.
        if (wire == nullptr) return racResult(op, RACIPMI_MEM_ALLOC_FAILED);
        st = racPackGroup(g, static_cast<const u8*>(in), mask, wire, &len);
        if (st != RACIPMI_SUCCESS) {
            RAC_ERROR("\n%s: a string is longer than its field\n\n", op);
            std::free(wire);
            return racResult(op, st);
        }
        // Groups flagged kRacMaskLowByte keep only mask bits 0 to 7; for example, a mask of 0x0103
        // is sent as 0x03.
        u16 sentMask = (g.flags & kRacMaskLowByte) ? static_cast<u16>(mask & 0xFF) : mask;
        st = setRacExtCfgParam(r->pPrivateData, g.token, index, 1, sentMask, len, wire);
        std::free(wire);
        if (st == RACIPMI_SUCCESS) racInvalidateGroup(r->pPrivateData, g, index);
    } else if (st == RACIPMI_INVALID_INPUT_PARAM) {
        // Argument errors return unchanged. A failure from the readiness gate falls through to the
        // virtual-media rule instead.
        return racResult(op, st);
    }
    // A refused virtual-media write can only report the SD card when it touched field 4.
    if (st != RACIPMI_SUCCESS && (g.flags & kRacVmResult) != 0 && (mask & 0x10) == 0)
        st = RACIPMI_CMD_FAILED;
    return racResult(op, st);
}

extern "C" {

// Each generated pair for an unindexed group reads and writes index 0 and passes its own function
// name as the trace operation.
#define RAC_GROUP_OPS_(get, set, type, ...)                                               \
    unsigned get(RacIpmi* r, type* out) { return racGroupRead(r, kRacGroup_##type, #get, 0, out); } \
    unsigned set(RacIpmi* r, u16 mask, const type* in) {                                  \
        return racGroupWrite(r, kRacGroup_##type, #set, 0, mask, in);                     \
    }
#define RAC_INDEXED_OPS_(get, set, type, ...)                                             \
    unsigned get(RacIpmi* r, u8 index, type* out) {                                       \
        return racGroupRead(r, kRacGroup_##type, #get, index, out);                       \
    }                                                                                     \
    unsigned set(RacIpmi* r, u8 index, u16 mask, const type* in) {                        \
        return racGroupWrite(r, kRacGroup_##type, #set, index, mask, in);                 \
    }
// The group lists expand here into the exported get and set functions, one pair per group type.
CTLCFG_RAC_GROUPS(RAC_GROUP_OPS_)
CTLCFG_RAC_INDEXED_GROUPS(RAC_INDEXED_OPS_)
#undef RAC_GROUP_OPS_
#undef RAC_INDEXED_OPS_

unsigned RacGetRacPostConsRedDisable(RacIpmi* r, RacCrCfg* out) {
    return racGroupRead(r, kRacGroup_RacCrCfg, __func__, 0, out);
}
unsigned RacSetRacPostConsRedDisable(RacIpmi* r, u16 mask, const RacCrCfg* in) {
    return racGroupWrite(r, kRacGroup_RacCrCfg, __func__, 0, mask, in);
}

// RacInfo carries kRacNoGate, so it can be read while the controller reports not ready.
unsigned getRacInfo(RacIpmi* r, RacInfo* out) { return racGroupRead(r, kRacGroup_RacInfo, __func__, 0, out); }

unsigned getRacPostResult(RacIpmi* r, RacPostResult* out) {
    return racGroupRead(r, kRacGroup_RacPostResult, __func__, 0, out);
}

unsigned getRacUserPriv(RacIpmi* r, u8 userIndex, u8 privilege[4]) {
    // The 4-byte record is a single u32 field for indexes 0 to 16. The group is uncached, so every
    // call asks the controller.
    return racGroupRead(r, kRacGroup_UserPriv, __func__, userIndex, privilege);
}

unsigned setRacUserPriv(RacIpmi* r, u8 userIndex, u32 privilege) {
    // The value is split low byte first; for example, 0x00010203 becomes {0x03, 0x02, 0x01, 0x00}.
    // Mask 1 selects the group's only field.
    const u8 rec[4] = {static_cast<u8>(privilege), static_cast<u8>(privilege >> 8),
                       static_cast<u8>(privilege >> 16), static_cast<u8>(privilege >> 24)};
    return racGroupWrite(r, kRacGroup_UserPriv, __func__, userIndex, 1, rec);
}

// Configuration disable: one cached two-byte record behind two reads; each write sends its
// own byte in both positions and lets the mask pick the field.
static unsigned readConfigDisable(RacIpmi* r, const char* op, RacConfigDisable* out) {
    // Both readers return the same cached record: byte 1 is the local setting and byte 0 the BBB
    // setting, as the traces name them.
    unsigned st = racGroupRead(r, kRacGroup_RacConfigDisable, op, 0, out);
    if (st == RACIPMI_SUCCESS) {
        RAC_DEBUG("\nIP/ GET Local Config Disable : %d \n \n", out->bytes[1]);
        RAC_DEBUG("\nIP/ GET BBB Config Disable : %d \n \n", out->bytes[0]);
    }
    return st;
}

static unsigned writeConfigDisable(RacIpmi* r, const char* op, u16 mask, const RacConfigDisable* in,
                                   int byte) {
    // in is checked here because it is read before racGroupWrite could refuse a null record.
    if (in == nullptr) {
        RAC_TRACE_OP(op);
        return racResult(op, RACIPMI_INVALID_INPUT_PARAM);
    }
    // The chosen byte is index 0 of the caller's record for the post setter and index 1 for the
    // local setter.
    RacConfigDisable both{{in->bytes[byte], in->bytes[byte]}};
    RAC_DEBUG("\nIP/ token field : %d \n \n", mask);
    RAC_DEBUG("\nIP/ Local Config Disable : %d \n \n", both.bytes[1]);
    RAC_DEBUG("\nIP/ BBB Config Disable : %d \n \n", both.bytes[0]);
    return racGroupWrite(r, kRacGroup_RacConfigDisable, op, 0, mask, &both);
}

unsigned RacGetRacPostConfigDisable(RacIpmi* r, RacConfigDisable* out) {
    return readConfigDisable(r, __func__, out);
}
unsigned RacGetRacLocalConfigDisable(RacIpmi* r, RacConfigDisable* out) {
    return readConfigDisable(r, __func__, out);
}
unsigned RacSetRacPostConfigDisable(RacIpmi* r, u16 mask, const RacConfigDisable* in) {
    return writeConfigDisable(r, __func__, mask, in, 0);
}
unsigned RacSetRacLocalConfigDisable(RacIpmi* r, u16 mask, const RacConfigDisable* in) {
    return writeConfigDisable(r, __func__, mask, in, 1);
}

} // extern "C"
