// The IPMI serial channel: terminal-mode line settings, bit rate, flow control, connection
// mode, newline sequences and the channel's privilege limit.
#define RAC_MODULE "serial"
#include "rac_params.h"

namespace {

const RacCfgCommands kCommands{&VexaEntryTable::fpHSTIPMGetSerialConfigurationParameter,
                               "HSTIPMGetSerialConfigurationParameter",
                               &VexaEntryTable::fpHSTIPMSetSerialConfigurationParameter,
                               "HSTIPMSetSerialConfigurationParameter", getSerialChanNumb, "serChannelNumber", 0};

constexpr u8 kParamConnectMode = 3, kParamMessaging = 7, kParamTerminal = 29;

const RacParamFamily kFamily{getSerialCfgParam, setSerialCfgParam};

// Terminal mode byte 0: handshake bit 0, echo bit 1, delete control bits 2-3 (01b delete,
// 00b backspace), line edit bit 5; written twice (the terminal-mode update sequence).
// Byte 1: input newline sequence bits 0-3, output newline sequence bits 4-7.
constexpr RacParamField kEcho{kParamTerminal, 2, 0, 0x02, 0, 0x02, 0, true};
constexpr RacParamField kHandshake{kParamTerminal, 2, 0, 0x01, 0, 0x01, 0, true};
constexpr RacParamField kLineEdit{kParamTerminal, 2, 0, 0x20, 0, 0x20, 0, true};
constexpr RacParamField kDelBksp{kParamTerminal, 2, 0, 0x0C, 0, 0x04, 0, true};
constexpr RacParamField kInputNewLine{kParamTerminal, 2, 1, 0x0F, 0, 0, 0, false};
constexpr RacParamField kOutputNewLine{kParamTerminal, 2, 1, 0xF0, 4, 0, 0, false};
// Messaging byte 0: flow control bits 6-7, given and returned in place; byte 1: bit rate.
constexpr RacParamField kFlowCtrl{kParamMessaging, 2, 0, 0xC0, 0, 0, 0, false};
// Connection mode bits 0-2.
constexpr RacParamField kConnectMode{kParamConnectMode, 1, 0, 0x07, 0, 0, 0, false};

// A newline sequence, read with the trace lines support people know.
template <class Trace>
unsigned getNewLineSeq(RacIpmi* r, const char* name, const RacParamField& f, u32* seq, Trace trace) {
    return racQueryOp(r, name, kFamily, f.param, f.len, seq, [&](const u8* d) {
        RAC_DEBUG("Returned seq from IPMI: %x\n", d[1]);
        *seq = static_cast<u32>((d[f.byte] & f.mask) >> f.shift);
        trace(*seq);
        RAC_DEBUG("*pSeq to be returned to upper layer: %x\n", *seq);
        return 0u;
    });
}

} // namespace

extern "C" {

RAC_CFG_PARAM_FNS_(Serial)

unsigned setSerialChanPrivLimit(RacIpmi* r, u32 limit) {
    return racSetChanPrivLimitOp(r, __func__, RacChannel::Serial, limit, RAC_ACCESS_TRACE_SERIAL);
}
unsigned getSerialChanPrivLimit(RacIpmi* r, u32* limit) {
    return racGetChanPrivLimitOp(r, __func__, RacChannel::Serial, limit);
}

RAC_FIELD_OPS_(SerialEchoCtrlState, u32, kEcho)
RAC_FIELD_OPS_(SerialHandshakeState, u32, kHandshake)
RAC_FIELD_OPS_(SerialLineEditState, u32, kLineEdit)
RAC_FIELD_OPS_(SerialDelBkspState, u32, kDelBksp)
RAC_FIELD_OPS_(SerialFlowCtrl, u32, kFlowCtrl)

unsigned setSerialInputNewLineSeq(RacIpmi* r, u32 seq) { return racSetField(r, __func__, kFamily, kInputNewLine, seq); }
unsigned getSerialInputNewLineSeq(RacIpmi* r, u32* seq) {
    return getNewLineSeq(r, __func__, kInputNewLine, seq, [](u32) {});
}
unsigned setSerialNewLineSeq(RacIpmi* r, u32 seq) { return racSetField(r, __func__, kFamily, kOutputNewLine, seq); }
unsigned getSerialNewLineSeq(RacIpmi* r, u32* seq) {
    return getNewLineSeq(r, __func__, kOutputNewLine, seq, [](u32 s) { RAC_DEBUG("Shifter seq: %x\n", s); });
}

unsigned setSerialBaudRate(RacIpmi* r, u32 bps) {
    const u8 code = racRateCode(bps);
    if (code == 0) return racRefuse(__func__);
    return racUpdateOp(r, __func__, kFamily, kParamMessaging, 2, false, [&](u8* d) { d[1] = code; });
}
unsigned getSerialBaudRate(RacIpmi* r, u32* bps) {
    return racQueryOp(r, __func__, kFamily, kParamMessaging, 2, bps, [&](const u8* d) {
        const u32 rate = racRateOf(d[1] & 0x0F);
        if (rate == 0) {
            RAC_ERROR("\nUnknown serial bit rate code: 0x%02X\n\n", d[1]);
            return static_cast<unsigned>(RACIPMI_INVALID_DATA_FORMAT);
        }
        *bps = rate;
        return 0u;
    });
}

unsigned setSerialConnectMode(RacIpmi* r, u32 mode) { return racSetField(r, __func__, kFamily, kConnectMode, mode); }
unsigned getSerialConnectMode(RacIpmi* r, u32* mode) {
    return racQueryOp(r, __func__, kFamily, kParamConnectMode, 1, mode, [&](const u8* d) {
        const u8 m = d[0] & 0x07;
        if (m != 1 && m != 4) {
            RAC_ERROR("\nUnknown serial connection mode: 0x%02X\n\n", d[0]);
            return static_cast<unsigned>(RACIPMI_UNKNOWN_VALUE);
        }
        *mode = m;
        return 0u;
    });
}

} // extern "C"
