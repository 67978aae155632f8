// Configuration parameters of the LAN, serial and SOL families: the commands of each family
// as one row, and the fields of a parameter as rows behind set/get operation pairs.
// Include after defining RAC_MODULE: the trace lines carry the including module's name.
#pragma once

#include "rac_operation.h"

namespace {

// The configuration-parameter commands of one family (LAN, serial, SOL): the host entry
// points and their names in the trace, and the channel they address with its trace label.
using RacChanLookup = unsigned (*)(RacIpmiPrivateData*, u8*);
struct RacCfgCommands {
    PFN_HSTIPMGetLANConfigurationParameter VexaEntryTable::*get;
    const char* getEntry;
    PFN_HSTIPMSetLANConfigurationParameter VexaEntryTable::*set;
    const char* setEntry;
    RacChanLookup lookup;
    const char* chanLabel;
    u8 secretParam; // a parameter whose data never shows in a dump (the LAN community string); 0: none
};

// A parameter read: the len bytes after the parameter revision are copied to dest.
inline unsigned racGetCfgParam(RacIpmiPrivateData* pd, const RacCfgCommands& c, u8 param, u8 set, u8 block, u8 len,
                               u8* dest) {
    if (pd == nullptr || pd->pVexa == nullptr || dest == nullptr || len == 0xFF) return RACIPMI_INVALID_INPUT_PARAM;
    u8 chan = 0;
    unsigned st = c.lookup(pd, &chan);
    if (st != RACIPMI_SUCCESS) return st;
    const u8 replyLen = static_cast<u8>(len + 1);
    RAC_DEBUG("\n%s:\n%s: 0x%02X\nparameterID: 0x%02X\nsetSelector: 0x%02X\nblockSelector: 0x%02X\n"
              "parameterDataLen: 0x%02X\n\n",
              c.getEntry, c.chanLabel, chan, param, set, block, replyLen);
    VexaBuffer reply(pd->pVexa);
    st = racHostRead(c.getEntry, reply, [&](u32* status) {
        return (pd->pVexa->*c.get)(0, chan, param, set, block, status, replyLen, VEXA_TIMEOUT);
    });
    if (st != RACIPMI_SUCCESS) return st;
    if (c.secretParam != 0 && param == c.secretParam) {
        bool secret[256] = {}; // the revision byte shows, the data does not
        for (unsigned i = 1; i < replyLen; ++i) secret[i] = true;
        racTraceHexDumpRedacted(TRACELOG_LEVEL_DEBUG, "Returned data:\n", reply.get(), replyLen, secret);
    } else {
        RAC_DUMP("Returned data:\n", reply.get(), replyLen);
    }
    std::memcpy(dest, reply.get() + 1, len);
    return RACIPMI_SUCCESS;
}

inline unsigned racSetCfgParam(RacIpmiPrivateData* pd, const RacCfgCommands& c, u8 param, u8 len, const u8* data) {
    if (pd == nullptr || pd->pVexa == nullptr || (data == nullptr && len != 0)) return RACIPMI_INVALID_INPUT_PARAM;
    u8 chan = 0;
    unsigned st = c.lookup(pd, &chan);
    if (st != RACIPMI_SUCCESS) return st;
    RAC_DEBUG("\n%s:\nserChannelNumber: 0x%02X\nparameterID: 0x%02X\nparameterDataLen: 0x%02X\n\n", c.setEntry,
              chan, param, len);
    if (c.secretParam != 0 && param == c.secretParam)
        RAC_DUMP_SECRET("ParameterData:\n", data, len);
    else
        RAC_DUMP("ParameterData:\n", data, len);
    return racHostWrite(c.setEntry, [&] { return (pd->pVexa->*c.set)(0, chan, param, data, len, VEXA_TIMEOUT); });
}

// A family's exported parameter access, get<Family>CfgParam and set<Family>CfgParam, on the
// module's kCommands row.
#define RAC_CFG_PARAM_FNS_(Family) \
    unsigned get##Family##CfgParam(RacIpmiPrivateData* pd, u8 param, u8 set, u8 block, u8 len, u8* dest) { \
        RAC_TRACE_FN(__func__); \
        return racGetCfgParam(pd, kCommands, param, set, block, len, dest); \
    } \
    unsigned set##Family##CfgParam(RacIpmiPrivateData* pd, u8 param, u8 len, const u8* data) { \
        RAC_TRACE_FN(__func__); \
        return racSetCfgParam(pd, kCommands, param, len, data); \
    }

// The configuration-parameter access of one family (LAN, serial, SOL).
using RacParamGet = unsigned (*)(RacIpmiPrivateData*, u8, u8, u8, u8, u8*);
using RacParamSet = unsigned (*)(RacIpmiPrivateData*, u8, u8, const u8*);
struct RacParamFamily {
    RacParamGet get;
    RacParamSet set;
};

// Read-modify-write of a configuration parameter. With doubleWrite the parameter is written
// with bit 6 of its first byte set, then, if that succeeded, again with it clear (the
// terminal-mode update sequence).
template <class Change>
unsigned racUpdateParam(RacIpmiPrivateData* pd, const RacParamFamily& fam, u8 param, u8 len, bool doubleWrite,
                        Change change) {
    u8 data[8] = {};
    unsigned st = fam.get(pd, param, 0, 0, len, data);
    if (st != RACIPMI_SUCCESS) return st;
    change(data);
    if (!doubleWrite) return fam.set(pd, param, len, data);
    data[0] = static_cast<u8>(data[0] | 0x40);
    st = fam.set(pd, param, len, data);
    if (st != RACIPMI_SUCCESS) return st;
    data[0] = static_cast<u8>(data[0] & ~0x40);
    return fam.set(pd, param, len, data);
}

// An operation that is one such read-modify-write.
template <class Change>
unsigned racUpdateOp(RacIpmi* r, const char* name, const RacParamFamily& fam, u8 param, u8 len, bool doubleWrite,
                     Change change) {
    const RacOp op(r, name);
    if (op.pd() == nullptr) return op.refuse();
    return op.done(racUpdateParam(op.pd(), fam, param, len, doubleWrite, change));
}

// An operation that reads one parameter and hands its bytes to pick(), which may refuse
// them with a status.
template <class Pick>
unsigned racQueryOp(RacIpmi* r, const char* name, const RacParamFamily& fam, u8 param, u8 len, const void* out,
                    Pick pick) {
    const RacOp op(r, name);
    if (op.pd() == nullptr || out == nullptr) return op.refuse();
    u8 data[8] = {};
    unsigned st = fam.get(op.pd(), param, 0, 0, len, data);
    if (st == RACIPMI_SUCCESS) st = pick(data);
    return op.done(st);
}

// One field of a configuration parameter, the row behind a set/get operation pair: the
// parameter and the bytes read (and written back), and the bits of the field within the
// little-endian 16-bit word at byte. A flag (on != 0) is set when the caller gives 1 and
// reads 1 when its bits equal on; a value sits at shift, must fit the bits and be at least min.
struct RacParamField {
    u8 param, len, byte;
    u16 mask;
    u8 shift;
    u16 on;
    u8 min;
    bool doubleWrite;
};

// The parameter buffers hold 8 bytes: a field's word never reaches past them, and bytes past
// the parameter's length are neither read from the BMC nor sent back.
inline u16 racFieldWord(const u8* d, u8 byte) { return static_cast<u16>(d[byte] | d[byte + 1] << 8); }

template <class T>
unsigned racSetField(RacIpmi* r, const char* name, const RacParamFamily& fam, const RacParamField& f, T value) {
    const u32 v = value;
    if (f.on == 0 && (v < f.min || (v & ~static_cast<u32>(f.mask >> f.shift)) != 0)) return racRefuse(name);
    const u16 bits = f.on != 0 ? (v == 1 ? f.on : 0) : static_cast<u16>(v << f.shift);
    return racUpdateOp(r, name, fam, f.param, f.len, f.doubleWrite, [&](u8* d) {
        const u16 word = static_cast<u16>((racFieldWord(d, f.byte) & ~f.mask) | bits);
        d[f.byte] = static_cast<u8>(word & 0xFF);
        d[f.byte + 1] = static_cast<u8>(word >> 8);
    });
}

template <class T>
unsigned racGetField(RacIpmi* r, const char* name, const RacParamFamily& fam, const RacParamField& f, T* out) {
    return racQueryOp(r, name, fam, f.param, f.len, out, [&](const u8* d) {
        const u16 bits = racFieldWord(d, f.byte) & f.mask;
        *out = static_cast<T>(f.on != 0 ? (bits == f.on ? 1 : 0) : bits >> f.shift);
        return 0u;
    });
}

// Rows to operations: X(Name, type, row) gives setName(RacIpmi*, type) and
// getName(RacIpmi*, type*) on the module's kFamily.
#define RAC_FIELD_OPS_(Name, T, row) \
    unsigned set##Name(RacIpmi* r, T value) { return racSetField(r, __func__, kFamily, row, value); } \
    unsigned get##Name(RacIpmi* r, T* out) { return racGetField(r, __func__, kFamily, row, out); }

// Bit-rate codes of the serial and SOL parameters; 0 when the rate is not in the table.
struct RacRate {
    u8 code;
    u32 bitsPerSecond;
};
constexpr RacRate kRacRates[] = {{6, 9600}, {7, 19200}, {8, 38400}, {9, 57600}, {10, 115200}};

inline u8 racRateCode(u32 bps) {
    for (const RacRate& r : kRacRates)
        if (r.bitsPerSecond == bps) return r.code;
    return 0;
}
inline u32 racRateOf(u8 code) {
    for (const RacRate& r : kRacRates)
        if (r.code == code) return r.bitsPerSecond;
    return 0;
}

} // namespace
