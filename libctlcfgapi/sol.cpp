// Serial-over-LAN settings, on the LAN channel: enable, minimum privilege, character
// accumulation interval and send threshold, and the bit rate (non-volatile and volatile).
#define RAC_MODULE "sol"
#include "rac_params.h"

namespace {

const RacCfgCommands kCommands{&VexaEntryTable::fpHSTIPMGetSOLConfigurationParameter,
                               "HSTIPMGetSOLConfigurationParameter",
                               &VexaEntryTable::fpHSTIPMSetSOLConfigurationParameter,
                               "HSTIPMSetSOLConfigurationParameter", getLanChanNumb, "solChannelNumber", 0};

constexpr u8 kParamEnable = 1, kParamAuth = 2, kParamAccumulate = 3, kParamRateNonVolatile = 5,
             kParamRateVolatile = 6;

const RacParamFamily kFamily{getSolCfgParam, setSolCfgParam};

// Enable bit 0; accumulation interval byte 0 and send threshold byte 1, neither 0.
constexpr RacParamField kEnable{kParamEnable, 1, 0, 0x01, 0, 0x01, 0, false};
constexpr RacParamField kAccumInterval{kParamAccumulate, 2, 0, 0xFF, 0, 0, 1, false};
constexpr RacParamField kSendThreshold{kParamAccumulate, 2, 1, 0xFF, 0, 0, 1, false};

} // namespace

extern "C" {

RAC_CFG_PARAM_FNS_(Sol)

RAC_FIELD_OPS_(SolState, u32, kEnable)
RAC_FIELD_OPS_(SolAccumInterval, u8, kAccumInterval)
RAC_FIELD_OPS_(SolSendThld, u8, kSendThreshold)

// The privilege is written as the whole byte (the forcing bits cleared) and read from bits 0-3.
unsigned setSolMinReqPriv(RacIpmi* r, u32 privilege) {
    if (privilege < 2 || privilege > 4) return racRefuse(__func__);
    return racUpdateOp(r, __func__, kFamily, kParamAuth, 1, false, [&](u8* d) { d[0] = static_cast<u8>(privilege); });
}
unsigned getSolMinReqPriv(RacIpmi* r, u32* privilege) {
    return racQueryOp(r, __func__, kFamily, kParamAuth, 1, privilege, [&](const u8* d) {
        *privilege = d[0] & 0x0F;
        return 0u;
    });
}

unsigned setSolBaudRate(RacIpmi* r, u32 bps) {
    RAC_OP(r);
    const u8 code = bps == 0 ? 0 : racRateCode(bps); // 0: the serial channel's rate
    if (op.pd() == nullptr || (bps != 0 && code == 0)) return op.refuse();
    unsigned st = setSolCfgParam(op.pd(), kParamRateNonVolatile, 1, &code);
    if (st == RACIPMI_SUCCESS) st = setSolCfgParam(op.pd(), kParamRateVolatile, 1, &code);
    return op.done(st);
}
unsigned getSolBaudRate(RacIpmi* r, u32* bps) {
    return racQueryOp(r, __func__, kFamily, kParamRateNonVolatile, 1, bps, [&](const u8* d) {
        const u8 code = d[0] & 0x0F;
        const u32 rate = racRateOf(code);
        if (code != 0 && rate == 0) {
            RAC_ERROR("\nUnknown SOL bit rate code: 0x%02X\n\n", d[0]);
            return static_cast<unsigned>(RACIPMI_INVALID_DATA_FORMAT);
        }
        *bps = rate;
        return 0u;
    });
}

} // extern "C"
