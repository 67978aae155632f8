// Alerting over the LAN channel: PET enable (channel access), community string, IPv4 and
// IPv6 alert destinations, the event filter and alert policy tables, and a test alert.
#define RAC_MODULE "pet_pef"
#include "rac_operation.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr u8 kAlertingDisabled = 0x20; // bit 5 of the channel access byte
constexpr u8 kPefFilterTable = 6, kPefFilterData1 = 7, kPefAlertPolicy = 9;
constexpr u8 kLanCommunity = 16, kLanDestAddresses = 19;
// A destination entry is read and written as 13 bytes: byte 0 carries the destination number and
// the four IPv4 address bytes start at byte 3. A community name read fills 18 bytes and then gets
// a terminator at index 18, so its buffer needs 19.
constexpr u8 kCommunityLen = 18, kDestLen = 13, kDestAddress = 3;
constexpr u8 kIpv6DestParam = 240;

// Reads a PEF parameter for one entry; reply holds readLen bytes on success.
unsigned readPef(RacIpmiPrivateData* pd, u8 param, u8 entry, u8 readLen, VexaBuffer& reply) {
    VexaEntryTable* t = pd->pVexa;
    RAC_DEBUG("\nHSTIPMGetPEFConfiguration:\nparameter: 0x%02X\nsetSelector: 0x%02X\nblockSelector: 0x%02X\n"
              "PEFConfigDataLen: 0x%02X\n\n",
              param, entry, 0, readLen);
    // The set selector is the entry number and the block selector is always 0, so each read
    // fetches one whole entry.
    unsigned st = racHostRead("HSTIPMGetPEFConfiguration", reply, [&](u32* status) {
        return t->fpHSTIPMGetPEFConfiguration(0, param, entry, 0, status, readLen, VEXA_TIMEOUT);
    });
    if (st == RACIPMI_SUCCESS) RAC_DUMP("Returned data:\n", reply.get(), readLen);
    return st;
}

unsigned writePef(RacIpmiPrivateData* pd, u8 param, const u8* data, u8 len, const char* title) {
    VexaEntryTable* t = pd->pVexa;
    RAC_DEBUG("\nHSTIPMSetPEFConfiguration:\nparameter: 0x%02X\nPEFConfigDataLen: 0x%02X\n\n", param, len);
    RAC_DUMP(title, data, len);
    // The title only heads the debug dump of the bytes being sent; the result is racHostWrite's
    // status.
    return racHostWrite("HSTIPMSetPEFConfiguration",
                        [&] { return t->fpHSTIPMSetPEFConfiguration(0, param, data, len, VEXA_TIMEOUT); });
}

// Read-modify-write of one PEF entry: bytes 1..len of the reply are sent back with the
// entry number first and change() applied.
template <class Change>
unsigned updatePef(RacIpmi* r, const char* name, u8 param, u8 entry, u8 readLen, const char* title, Change change) {
    const RacOp op(r, name);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr) return op.refuse();
    VexaBuffer reply(pd->pVexa);
    unsigned st = readPef(pd, param, entry, readLen, reply);
    if (st == RACIPMI_SUCCESS) {
        // data holds at most 32 bytes, so readLen may be at most 33; the callers here pass 3, 5
        // and 22.
        u8 data[32] = {};
        // Reply byte 0 is not sent: data[k] starts as reply byte k+1, so change() edits d[1] to
        // reach the byte that queryPef's pick() sees as p[2]. For the filter table, readLen 22
        // gives len 21, the entry number plus 20 bytes.
        const u8 len = static_cast<u8>(readLen - 1);
        std::memcpy(data, reply.get() + 1, len);
        // Overwrites the copy of reply byte 1 with the requested entry, so the write names the
        // same entry that was read.
        data[0] = entry;
        change(data);
        st = writePef(pd, param, data, len, title);
    }
    return op.done(st);
}

// Reads one PEF entry and hands reply bytes to pick().
template <class Pick>
unsigned queryPef(RacIpmi* r, const char* name, u8 param, u8 entry, u8 readLen, void* out, Pick pick) {
    const RacOp op(r, name);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr || out == nullptr) return op.refuse();
    VexaBuffer reply(pd->pVexa);
    unsigned st = readPef(pd, param, entry, readLen, reply);
    // pick() runs only on success, so out is left untouched when the read fails.
    if (st == RACIPMI_SUCCESS) pick(reply.get());
    return op.done(st);
}

// An operation on one of the four IPv4 alert destinations: body(pd, bytes) runs once the
// destination's parameter bytes are read.
template <class Body>
unsigned alertDestOp(RacIpmi* r, const char* name, u8 destination, const void* out, Body body) {
    const RacOp op(r, name);
    // Only destinations 1 to 4 pass; out is checked for null only, and body() decides how it is
    // filled.
    if (op.pd() == nullptr || out == nullptr || destination < 1 || destination > 4) return op.refuse();
    u8 d[kDestLen] = {};
    // The destination number is the set selector; all 13 bytes are read first so that a write
    // keeps the bytes it does not change.
    unsigned st = getLanCfgParam(op.pd(), kLanDestAddresses, destination, 0, kDestLen, d);
    if (st == RACIPMI_SUCCESS) st = body(op.pd(), d);
    return op.done(st);
}

} // namespace

extern "C" {

unsigned setPetState(RacIpmi* r, u32 state) {
    return racLanAccessOp(r, __func__, &state, [&](RacIpmiPrivateData* pd, u8 chan, const u8* b) {
        const u8 limits = static_cast<u8>(b[1] & 0x0F); // selector 00b: unchanged
        // Keeps bits 0-4 and drops bits 5-7, the alerting-disabled bit and the set selector; bit 5
        // comes back only when state is 0.
        u8 access = static_cast<u8>(b[0] & 0x1F);
        if (state == 0) access |= kAlertingDisabled;
        // 0x40 selects the non-volatile setting, which racSetChannelAccess then repeats as the
        // volatile one. Example: b[0] 0x62 gives 0x02; state 0 sends 0x62, state 1 sends 0x42.
        return racSetChannelAccess(pd, chan, static_cast<u8>(access | 0x40), limits, RAC_ACCESS_TRACE_PET);
    });
}

unsigned getPetState(RacIpmi* r, u32* state) {
    return racLanAccessOp(r, __func__, state, [&](RacIpmiPrivateData*, u8, const u8* b) {
        *state = (b[0] & kAlertingDisabled) ? 0 : 1;
        return 0u;
    });
}

unsigned setPefTblEntryState(RacIpmi* r, u8 entry, u32 state) {
    // readLen 3 sends two bytes, the entry number and the byte read back as p[2]; its bit 7 is set
    // for state 1 and cleared for any other value.
    return updatePef(r, __func__, kPefFilterData1, entry, 3, "IPMI_PEF_TABLE_ENTRY_BYTE1:\n",
                     [&](u8* d) { d[1] = state == 1 ? static_cast<u8>(d[1] | 0x80) : static_cast<u8>(d[1] & 0x7F); });
}

unsigned getPefTblEntryState(RacIpmi* r, u8 entry, u32* state) {
    return queryPef(r, __func__, kPefFilterData1, entry, 3, state,
                    [&](const u8* p) { *state = (p[2] & 0x80) ? 1 : 0; });
}

unsigned getPefTblEntry(RacIpmi* r, u8 entry, u8* filter) {
    // Reply bytes 2 to 21, the 20 bytes after the first two, go to filter, which must hold 20
    // bytes.
    return queryPef(r, __func__, kPefFilterTable, entry, 22, filter,
                    [&](const u8* p) { std::memcpy(filter, p + 2, 20); });
}

unsigned setPefTblEntryAction(RacIpmi* r, u8 entry, u8 action) {
    // d[2] is reply byte 3, the byte getPefTblEntryAction masks with 0x7F; here the whole byte is
    // replaced, bit 7 included.
    return updatePef(r, __func__, kPefFilterTable, entry, 22, "Data to be set:\n",
                     [&](u8* d) { d[2] = action; });
}

unsigned getPefTblEntryAction(RacIpmi* r, u8 entry, u32* action) {
    return queryPef(r, __func__, kPefFilterTable, entry, 22, action,
                    [&](const u8* p) { *action = p[3] & 0x7F; });
}

unsigned setPefAlertPolicyTblEntryState(RacIpmi* r, u8 entry, u32 state) {
    // readLen 5 sends four bytes; bit 3 of d[1], reply byte 2, is set for state 1 and cleared for
    // any other state, matching the read below.
    return updatePef(r, __func__, kPefAlertPolicy, entry, 5, "IPMI_PEF_ALERT_POLICY_TABLE:\n",
                     [&](u8* d) { d[1] = state == 1 ? static_cast<u8>(d[1] | 0x08) : static_cast<u8>(d[1] & ~0x08); });
}

unsigned getPefAlertPolicyTblEntryState(RacIpmi* r, u8 entry, u32* state) {
    return queryPef(r, __func__, kPefAlertPolicy, entry, 5, state,
                    [&](const u8* p) { *state = (p[2] & 0x08) ? 1 : 0; });
}

unsigned setLanPetCommunityName(RacIpmi* r, const u8* community) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr || community == nullptr) return op.refuse();
    return op.done(setLanCfgParam(pd, kLanCommunity, kCommunityLen, community));
}

unsigned getLanPetCommunityName(RacIpmi* r, u8* community) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr || community == nullptr) return op.refuse();
    unsigned st = getLanCfgParam(pd, kLanCommunity, 0, 0, kCommunityLen, community);
    // The terminator is written even when the read fails.
    community[kCommunityLen] = 0;
    return op.done(st);
}

unsigned setPetAlertDest(RacIpmi* r, u8 destination, const u8* addr) {
    return alertDestOp(r, __func__, destination, addr, [&](RacIpmiPrivateData* pd, u8* d) {
        d[0] = destination;
        // Byte 0 and the four address bytes change; bytes 1, 2 and 7-12 go back as they were read.
        std::memcpy(d + kDestAddress, addr, 4);
        return setLanCfgParam(pd, kLanDestAddresses, kDestLen, d);
    });
}

unsigned getPetAlertDest(RacIpmi* r, u8 destination, u32* addr) {
    return alertDestOp(r, __func__, destination, addr, [&](RacIpmiPrivateData*, const u8* d) {
        std::memcpy(addr, d + kDestAddress, 4); // the address bytes in memory order
        return 0u;
    });
}

unsigned getPetIpv6AlertDest(RacIpmi* r, u8 index, char* dest) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr || dest == nullptr) return op.refuse();
    // The zero fill gives the text a terminator when the reply is shorter than the buffer; dest
    // must hold the text plus its terminator.
    u8* buf = static_cast<u8*>(std::calloc(256, 1));
    if (buf == nullptr) return op.done(RACIPMI_MEM_ALLOC_FAILED);
    unsigned st = getSysInfoParamType3(pd, kIpv6DestParam, index, buf);
    // Every failure of the read is reported as RACIPMI_CMD_FAILED, so the underlying status does
    // not reach the caller.
    if (st != RACIPMI_SUCCESS) {
        st = RACIPMI_CMD_FAILED;
    } else {
        RAC_DUMP("getSysInfoParamType1 returned data:\n", buf, 16);
        RAC_DEBUG("pBuffer:%x %x %x %x %x\n\n", buf[0], buf[1], buf[2], buf[3], buf[4]);
        // The text with its terminator: the caller's buffer never holds a stale tail.
        std::memcpy(dest, buf, std::strlen(reinterpret_cast<char*>(buf)) + 1);
    }
    std::free(buf);
    return op.done(st);
}

unsigned setPetIpv6AlertDest(RacIpmi* r, u8 index, const char* text) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr) {
        RAC_ERROR("pRacIpmi->pPrivateData is NULL. Exiting...\n\n");
        return op.refuse();
    }
    RAC_DEBUG("pRacIpmi exists\n\n");
    if (text == nullptr) return op.refuse();
    unsigned st = setSysInfo(pd, kIpv6DestParam, index, text);
    // As in the read, any failing status from setSysInfo becomes RACIPMI_CMD_FAILED.
    return op.done(st == RACIPMI_SUCCESS ? st : static_cast<unsigned>(RACIPMI_CMD_FAILED));
}

unsigned initiatePetAlertImmed(RacIpmi* r, u8 destSelector, u8 stringSelector) {
    RAC_OP(r);
    RacIpmiPrivateData* pd = op.pd();
    if (pd == nullptr) return op.refuse();
    u8 chan = 0;
    unsigned st = op.channel(RacChannel::Lan, chan);
    // A failed channel lookup is returned as it is, without the alert being attempted.
    if (st != RACIPMI_SUCCESS) return st;
    VexaEntryTable* t = pd->pVexa;
    RAC_DEBUG("\nHSTIPMAlertImmediate:\nChannelNumber: 0x%02X\ndestSelector: 0x%02X\nstrSelector: 0x%02X\n\n", chan,
              destSelector, stringSelector);
    u8 alertStatus = 0;
    // The call is retried under kRacStdRetry with timeouts traced; only the returned status is
    // judged.
    u32 status = racRetry(
        kRacStdRetry,
        [&] { return t->fpHSTIPMAlertImmediate(chan, destSelector, stringSelector, &alertStatus, VEXA_TIMEOUT); },
        racTraceTimeout);
    // Any nonzero status left after the retries fails the operation; otherwise st keeps the
    // success from the channel lookup.
    if (status != 0) {
        RAC_ERROR("Vexa Return Status: 0x%02X\n\n", status);
        st = RACIPMI_CMD_FAILED;
    }
    return op.done(st);
}

} // extern "C"
