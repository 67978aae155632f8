// The skeleton of an operation of the interface record (entry line, instance, result line,
// channel lookup) and the operation shapes the standard families share.
// Include after defining RAC_MODULE: the trace lines carry the including module's name.
#pragma once

#include "rac_hostcall.h"

namespace {

// The channels the standard families address.
enum class RacChannel { Lan, Serial };
// Whether a failed channel lookup names the lookup in the operation's error line.
enum class RacLookupTrace { Named, Plain };

// The skeleton of an operation of the interface record: its entry line, the instance behind
// the record and its result line, all under the one name RAC_OP takes from the function.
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
