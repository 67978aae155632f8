// The common shape of one host-library call inside an operation: the time-out retry rule,
// the completion-code or return-status line on failure, and the "RacIpmi::" result line.
// Include after defining RAC_MODULE: the trace lines carry the including module's name.
#pragma once

#include "racipmi_ops.h"
#include "tracelog.h"

#include <cstring>

namespace {

// The instance behind a record, or null when the record or its instance is missing.
inline RacIpmiPrivateData* racInstance(RacIpmi* r) {
    return (r != nullptr && r->pPrivateData != nullptr && r->pPrivateData->pVexa != nullptr)
               ? r->pPrivateData
               : nullptr;
}

inline void racTraceTimeout(int left) { RAC_DEBUG("IPMI Timeout occured. Retry count: %d\n\n", left); }

// A read: call(&status) returns the host buffer. On success reply holds it; a non-zero
// status or no data gives 11 with the completion-code line (reply then holds nothing).
template <class Call>
unsigned racHostRead(const char* entry, VexaBuffer& reply, Call call) {
    u32 status = 0;
    status = racRetry(
        kRacStdRetry,
        [&] {
            status = 0;
            reply.reset(call(&status));
            return status;
        },
        racTraceTimeout);
    if (status != 0 || !reply) {
        RAC_ERROR("\n%s IPMI Completion Code: 0x%02X -- %s\n\n", entry, status,
                  getIpmiCompletionCodeStr(status));
        reply.reset();
        return RACIPMI_CMD_FAILED;
    }
    return RACIPMI_SUCCESS;
}

// A write: call() returns the status; non-zero gives 11 with the return-status line.
template <class Call>
unsigned racHostWrite(const char* entry, Call call, const char* statusWord = "Return Status") {
    u32 status = racRetry(kRacStdRetry, call, racTraceTimeout);
    if (status != 0) {
        RAC_ERROR("\n%s %s: 0x%02X\n\n", entry, statusWord, status);
        return RACIPMI_CMD_FAILED;
    }
    return RACIPMI_SUCCESS;
}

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
    RAC_DUMP("Returned data:\n", reply.get(), replyLen);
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

// The skeleton of an operation of the interface record: its entry line, the instance behind
// the record and its result line, all under the one name RAC_OP takes from the function.
enum class RacChannel { Lan, Serial };
// Whether a failed channel lookup names the lookup in the operation's error line.
enum class RacLookupTrace { Named, Plain };

class RacOp {
public:
    RacOp(RacIpmi* r, const char* name) : name_(name), pd_(racInstance(r)) { RAC_TRACE_OP(name); }
    const char* name() const { return name_; }
    RacIpmiPrivateData* pd() const { return pd_; }
    unsigned done(unsigned st) const { return racResult(name_, st); }
    unsigned refuse() const { return done(RACIPMI_INVALID_INPUT_PARAM); }

    // The number of a channel. A failure is traced here and returned as it is: the caller
    // returns it without a result line.
    unsigned channel(RacChannel kind, u8& chan, RacLookupTrace trace = RacLookupTrace::Named) const {
        const bool lan = kind == RacChannel::Lan;
        const unsigned st = lan ? getLanChanNumb(pd_, &chan) : getSerialChanNumb(pd_, &chan);
        if (st != RACIPMI_SUCCESS) {
            const char* lookup = trace == RacLookupTrace::Plain ? "" : lan ? "getLanChanNumb " : "getSerialChanNumb ";
            RAC_ERROR("\nRacIpmi::%s %sReturn Code: %u -- %s\n\n", name_, lookup, st, RacIpmiGetStatusStr(st));
        }
        return st;
    }

private:
    const char* name_;
    RacIpmiPrivateData* pd_;
};

#define RAC_OP(record) const RacOp op((record), __func__)

// An operation on one channel: the prologue (the instance, and argsOk for the caller's
// arguments), the channel lookup, then body(pd, chan), whose status is the result.
template <class Body>
unsigned racChannelOp(RacIpmi* r, const char* name, RacChannel kind, RacLookupTrace trace, bool argsOk, Body body) {
    const RacOp op(r, name);
    if (op.pd() == nullptr || !argsOk) return op.refuse();
    u8 chan = 0;
    const unsigned st = op.channel(kind, chan, trace);
    if (st != RACIPMI_SUCCESS) return st;
    return op.done(body(op.pd(), chan));
}

// An operation refused for its arguments, before any host call.
inline unsigned racRefuse(const char* op) { return RacOp(nullptr, op).refuse(); }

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
// parameter and the bytes read (and written back), the byte and bits that hold the field.
// A flag (on != 0) is set when the caller gives 1 and reads 1 when its bits equal on; a
// value sits at shift, must fit the bits and be at least min.
struct RacParamField {
    u8 param, len, byte, mask, shift, on, min;
    bool doubleWrite;
};

template <class T>
unsigned racSetField(RacIpmi* r, const char* name, const RacParamFamily& fam, const RacParamField& f, T value) {
    const u32 v = value;
    if (f.on == 0 && (v < f.min || (v & ~static_cast<u32>(f.mask >> f.shift)) != 0)) return racRefuse(name);
    const u8 bits = f.on != 0 ? (v == 1 ? f.on : 0) : static_cast<u8>(v << f.shift);
    return racUpdateOp(r, name, fam, f.param, f.len, f.doubleWrite,
                       [&](u8* d) { d[f.byte] = static_cast<u8>((d[f.byte] & ~f.mask) | bits); });
}

template <class T>
unsigned racGetField(RacIpmi* r, const char* name, const RacParamFamily& fam, const RacParamField& f, T* out) {
    return racQueryOp(r, name, fam, f.param, f.len, out, [&](const u8* d) {
        const u8 bits = d[f.byte] & f.mask;
        *out = static_cast<T>(f.on != 0 ? (bits == f.on ? 1 : 0) : bits >> f.shift);
        return 0u;
    });
}

// Rows to operations: X(Name, type, row) gives setName(RacIpmi*, type) and
// getName(RacIpmi*, type*) on the module's kFamily.
#define RAC_FIELD_OPS_(Name, T, row) \
    unsigned set##Name(RacIpmi* r, T value) { return racSetField(r, __func__, kFamily, row, value); } \
    unsigned get##Name(RacIpmi* r, T* out) { return racGetField(r, __func__, kFamily, row, out); }

// An operation on the LAN channel's access bytes (channel state, alerting): body(pd, chan,
// bytes) runs once they are read. out is the caller's destination (a setter passes its
// argument's address).
template <class Body>
unsigned racLanAccessOp(RacIpmi* r, const char* name, const void* out, Body body) {
    return racChannelOp(r, name, RacChannel::Lan, RacLookupTrace::Named, out != nullptr,
                        [&](RacIpmiPrivateData* pd, u8 chan) {
                            u8 b[2];
                            unsigned st = racGetChannelAccess(pd, chan, b);
                            if (st == RACIPMI_SUCCESS) st = body(pd, chan, b);
                            return st;
                        });
}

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

// The privilege limit of a channel (the LAN and serial operations).
inline unsigned racSetChanPrivLimitOp(RacIpmi* r, const char* name, RacChannel kind, u32 limit, int traceForm) {
    return racChannelOp(r, name, kind, RacLookupTrace::Named, limit != 0 && limit <= 0x0F,
                        [&](RacIpmiPrivateData* pd, u8 chan) { return racSetChanPrivLimit(pd, chan, limit, traceForm); });
}

inline unsigned racGetChanPrivLimitOp(RacIpmi* r, const char* name, RacChannel kind, u32* limit) {
    return racChannelOp(r, name, kind, RacLookupTrace::Named, limit != nullptr,
                        [&](RacIpmiPrivateData* pd, u8 chan) { return racGetChanPrivLimit(pd, chan, limit); });
}

} // namespace
