// The IPMI LAN channel: channel state and privilege limit (channel access bytes), the NIC's
// IPv4 settings, address source, MAC address, 802.1Q VLAN and the channel security keys.
#define RAC_MODULE "lan"
#include "rac_params.h"

#include <cstring>

namespace {

constexpr u8 kLanCommunityParam = 16; // the PET community string

const RacCfgCommands kCommands{&VexaEntryTable::fpHSTIPMGetLANConfigurationParameter,
                               "HSTIPMGetLANConfigurationParameter",
                               &VexaEntryTable::fpHSTIPMSetLANConfigurationParameter,
                               "HSTIPMSetLANConfigurationParameter", getLanChanNumb, "lanChannelNumber",
                               kLanCommunityParam};

// LAN configuration parameters.
constexpr u8 kParamIpAddr = 3, kParamIpSource = 4, kParamMac = 5, kParamMask = 6, kParamGateway = 12,
             kParamVlanId = 20, kParamVlanPriority = 21;

constexpr u8 kAccessNonVolatileRead = 0x40;
constexpr u8 kSelNonVolatile = 0x40, kSelVolatile = 0x80, kSelMask = 0xC0;
constexpr u16 kVlanEnable = 0x8000, kVlanIdMask = 0x0FFF;

// The byte whose set selector is 01b (non-volatile) becomes 10b (volatile).
u8 toVolatile(u8 b) { return (b & kSelMask) == kSelNonVolatile ? static_cast<u8>((b & 0x3F) | kSelVolatile) : b; }

// One address-like parameter (IP, mask, gateway, MAC) read or written whole.
unsigned readParam(RacIpmi* r, const char* name, u8 param, u8 len, u8* dest) {
    const RacOp op(r, name);
    if (op.pd() == nullptr || dest == nullptr) return op.refuse();
    return op.done(getLanCfgParam(op.pd(), param, 0, 0, len, dest));
}

unsigned writeParam(RacIpmi* r, const char* name, u8 param, u8 len, const u8* data) {
    const RacOp op(r, name);
    if (op.pd() == nullptr || data == nullptr) return op.refuse();
    return op.done(setLanCfgParam(op.pd(), param, len, data));
}

// Set Channel Security Keys: read (0) or set (1) a key of 20 bytes.
constexpr u8 kKeyRead = 0, kKeySet = 1, kKeyLen = 20;

void traceKeyCall(u8 chan, u8 operation, u8 keyId, u8 firstByte, u8 len) {
    RAC_DEBUG("\nHSTIPMSetChannelSecurityKeys:\nlanChannelNumber: 0x%02X\noperation: 0x%02X\nkeyID: 0x%02X\n"
              "pKey: 0x%02X\nkeyLen: 0x%02X\n\n",
              chan, operation, keyId, firstByte, len);
}

// An operation on the channel security keys: body(pd, chan) on the LAN channel. Arguments
// are refused with a line of their own and no result line.
template <class Body>
unsigned keyOp(RacIpmi* r, const char* name, const u8* key, Body body) {
    const RacOp op(r, name);
    if (op.pd() == nullptr || key == nullptr) {
        RAC_ERROR("\nRacIpmi::%s: Invalid Input Parameter\n\n", name);
        return RACIPMI_INVALID_INPUT_PARAM;
    }
    u8 chan = 0;
    const unsigned st = op.channel(RacChannel::Lan, chan);
    if (st != RACIPMI_SUCCESS) return st;
    return op.done(body(op.pd(), chan));
}

const RacParamFamily kFamily{getLanCfgParam, setLanCfgParam};

// The VLAN ID parameter, a 16-bit little-endian word: enable bit 15, the ID in bits 0-11 (a
// wider ID would land in the enable and reserved bits).
constexpr RacParamField kVlanEnableField{kParamVlanId, 2, 0, kVlanEnable, 0, kVlanEnable, 0, false};
constexpr RacParamField kVlanIdField{kParamVlanId, 2, 0, kVlanIdMask, 0, 0, 0, false};

} // namespace

extern "C" {

RAC_CFG_PARAM_FNS_(Lan)

unsigned racGetChannelAccess(RacIpmiPrivateData* pd, u8 chan, u8 bytes[2]) {
    if (pd == nullptr || pd->pVexa == nullptr || bytes == nullptr) return RACIPMI_INVALID_INPUT_PARAM;
    VexaEntryTable* t = pd->pVexa;
    RAC_DEBUG("\nHSTIPMGetChannelAccessInfo:\naccessChannelNumber: 0x%02X\nchannelData: 0x%02X\n\n", chan,
              kAccessNonVolatileRead);
    VexaBuffer reply(t);
    unsigned st = racHostRead("HSTIPMGetChannelAccessInfo", reply, [&](u32* status) {
        return t->fpHSTIPMGetChannelAccessInfo(0, chan, kAccessNonVolatileRead, status, VEXA_TIMEOUT);
    });
    if (st != RACIPMI_SUCCESS) return st;
    RAC_DUMP("Returned data:\n", reply.get(), 2);
    bytes[0] = reply.get()[0];
    bytes[1] = reply.get()[1];
    return RACIPMI_SUCCESS;
}

unsigned racSetChannelAccess(RacIpmiPrivateData* pd, u8 chan, u8 access, u8 limits, int traceForm) {
    if (pd == nullptr || pd->pVexa == nullptr) return RACIPMI_INVALID_INPUT_PARAM;
    VexaEntryTable* t = pd->pVexa;
    const char* word = traceForm == RAC_ACCESS_TRACE_PET ? "Vexa Return Status" : "Return Status";
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) { // the same setting again, as the volatile (present) one
            access = toVolatile(access);
            limits = toVolatile(limits);
        }
        if (traceForm == RAC_ACCESS_TRACE_PET)
            RAC_DEBUG("\nHSTIPMSetChannelAccessInfo:\nchannelNumber: 0x%02X\naccessChannelNumber: 0x%02X\n"
                      "channelDataByte: 0x%02X\nchannelLimits: 0x%02X\n\n",
                      0, chan, access, limits);
        else if (traceForm == RAC_ACCESS_TRACE_SERIAL)
            RAC_DEBUG("\nHSTIPMSetChannelAccessInfo:\naccessChannelNumber: 0x%02X \nchannelDataByte: 0x%02X \n"
                      "channelLimits: 0x%02X \n\n",
                      chan, access, limits);
        else
            RAC_DEBUG("\nHSTIPMSetChannelAccessInfo:\naccessChannelNumber: 0x%02X\nchannelDataByte: 0x%02X\n"
                      "channelLimits: 0x%02X\n\n",
                      chan, access, limits);
        unsigned st = racHostWrite(
            "HSTIPMSetChannelAccessInfo",
            [&] { return t->fpHSTIPMSetChannelAccessInfo(0, chan, access, limits, VEXA_TIMEOUT); }, word);
        if (st != RACIPMI_SUCCESS) return st;
    }
    return RACIPMI_SUCCESS;
}

unsigned racSetChanPrivLimit(RacIpmiPrivateData* pd, u8 chan, u32 limit, int traceForm) {
    // The limit fills bits 0-3; anything wider would spill into the set selector.
    if (limit == 0 || limit > 0x0F) return RACIPMI_INVALID_INPUT_PARAM;
    u8 b[2];
    unsigned st = racGetChannelAccess(pd, chan, b);
    if (st != RACIPMI_SUCCESS) return st;
    const u8 access = static_cast<u8>(b[0] & 0x3F); // selector 00b: left as it is
    const u8 limits = static_cast<u8>(limit | kSelNonVolatile);
    return racSetChannelAccess(pd, chan, access, limits, traceForm);
}

unsigned racGetChanPrivLimit(RacIpmiPrivateData* pd, u8 chan, u32* limit) {
    if (limit == nullptr) return RACIPMI_INVALID_INPUT_PARAM;
    u8 b[2];
    unsigned st = racGetChannelAccess(pd, chan, b);
    if (st == RACIPMI_SUCCESS) *limit = b[1] & 0x0F;
    return st;
}

unsigned setLanChanState(RacIpmi* r, u32 state) {
    return racLanAccessOp(r, __func__, &state, [&](RacIpmiPrivateData* pd, u8 chan, const u8* b) {
        const u8 limits = static_cast<u8>(b[1] & 0x0F); // selector 00b: unchanged
        const u8 mode = state != 0 ? 2 : 0;              // always available, or disabled
        const u8 access = static_cast<u8>((b[0] & 0x38) | mode | kSelNonVolatile);
        return racSetChannelAccess(pd, chan, access, limits, RAC_ACCESS_TRACE_LAN);
    });
}

unsigned getLanChanState(RacIpmi* r, u32* state) {
    return racLanAccessOp(r, __func__, state, [&](RacIpmiPrivateData*, u8, const u8* b) {
        *state = (b[0] & 0x07) != 0 ? 1 : 0;
        return 0u;
    });
}

unsigned setLanChanPrivLimit(RacIpmi* r, u32 limit) {
    return racSetChanPrivLimitOp(r, __func__, RacChannel::Lan, limit, RAC_ACCESS_TRACE_LAN);
}
unsigned getLanChanPrivLimit(RacIpmi* r, u32* limit) { return racGetChanPrivLimitOp(r, __func__, RacChannel::Lan, limit); }

// Address-like parameters read and written whole: X(Name, parameter, length).
#define LAN_ADDRESS_PARAMS(X) X(NicIpAddr, kParamIpAddr, 4) X(NicSubnetMask, kParamMask, 4) X(NicGateway, kParamGateway, 4)
#define LAN_ADDRESS_OPS_(Name, param, len) \
    unsigned set##Name(RacIpmi* r, const u8* a) { return writeParam(r, __func__, param, len, a); } \
    unsigned get##Name(RacIpmi* r, u8* a) { return readParam(r, __func__, param, len, a); }
LAN_ADDRESS_PARAMS(LAN_ADDRESS_OPS_)
#undef LAN_ADDRESS_OPS_

unsigned getNicMacAddr(RacIpmi* r, u8* mac) { return readParam(r, __func__, kParamMac, 6, mac); }

unsigned setNicUseDhcpState(RacIpmi* r, u32 state) {
    const u8 source = state == 1 ? 2 : 1; // DHCP, or static
    return writeParam(r, __func__, kParamIpSource, 1, &source);
}

unsigned getNicUseDhcpState(RacIpmi* r, u32* state) {
    RAC_OP(r);
    if (op.pd() == nullptr || state == nullptr) return op.refuse();
    u8 source = 0;
    unsigned st = getLanCfgParam(op.pd(), kParamIpSource, 0, 0, 1, &source);
    if (st == RACIPMI_SUCCESS) {
        switch (source & 0x0F) {
        case 1: *state = 0; break;
        case 2: *state = 1; break;
        default:
            RAC_ERROR("\nUnknown IP address source: 0x%02X\n\n", source);
            st = RACIPMI_UNKNOWN_VALUE;
        }
    }
    return op.done(st);
}

RAC_FIELD_OPS_(NicVlanState, u32, kVlanEnableField)
RAC_FIELD_OPS_(NicVlanID, u16, kVlanIdField)

unsigned setNicVlanPriority(RacIpmi* r, u8 priority) {
    if (priority > 7) return racRefuse(__func__); // 802.1Q priority is three bits
    return writeParam(r, __func__, kParamVlanPriority, 1, &priority);
}

unsigned getNicVlanPriority(RacIpmi* r, u8* priority) { return readParam(r, __func__, kParamVlanPriority, 1, priority); }

unsigned setChanSecurityKey(RacIpmi* r, u8 keyId, const u8* key) {
    return keyOp(r, __func__, key, [&](RacIpmiPrivateData* pd, u8 chan) {
        VexaEntryTable* t = pd->pVexa;
        traceKeyCall(chan, kKeySet, keyId, key[0], kKeyLen);
        RAC_DUMP_SECRET("Key:\n", key, kKeyLen);
        // The write is judged by its status alone: the reply buffer, if any, is only freed.
        u32 status = 0;
        VexaBuffer reply(t);
        status = racRetry(
            kRacStdRetry,
            [&] {
                status = 0;
                reply.reset(t->fpHSTIPMSetChannelSecurityKeys(chan, kKeySet, keyId, key, kKeyLen, &status,
                                                              VEXA_TIMEOUT));
                return status;
            },
            racTraceTimeout);
        if (status == 0) return static_cast<unsigned>(RACIPMI_SUCCESS);
        RAC_ERROR("\nHSTIPMSetChannelSecurityKeys IPMI Completion Code: 0x%02X -- %s\n\n", status,
                  getIpmiCompletionCodeStr(status));
        return static_cast<unsigned>(RACIPMI_CMD_FAILED);
    });
}

unsigned getChanSecurityKey(RacIpmi* r, u8 keyId, u8* key) {
    return keyOp(r, __func__, key, [&](RacIpmiPrivateData* pd, u8 chan) {
        VexaEntryTable* t = pd->pVexa;
        constexpr u8 kReplyLen = kKeyLen + 1; // byte 0 is the key status
        traceKeyCall(chan, kKeyRead, keyId, 0, kReplyLen);
        VexaBuffer reply(t);
        const unsigned st = racHostRead("HSTIPMSetChannelSecurityKeys", reply, [&](u32* status) {
            return t->fpHSTIPMSetChannelSecurityKeys(chan, kKeyRead, keyId, nullptr, kReplyLen, status, VEXA_TIMEOUT);
        });
        if (st == RACIPMI_SUCCESS) {
            bool secret[kReplyLen] = {}; // the status byte shows, the key does not
            for (unsigned i = 1; i < kReplyLen; ++i) secret[i] = true;
            racTraceHexDumpRedacted(TRACELOG_LEVEL_DEBUG, "Returned data:\n", reply.get(), kReplyLen, secret);
            std::memcpy(key, reply.get() + 1, kKeyLen);
        }
        return st;
    });
}

} // extern "C"
