// Controller actions (resets, log clearing, firmware-update phases, ...) and the firmware
// update status and rollback.
#define RAC_MODULE "racext"
#include "racext_groups.h"
#include "racipmi_ops.h"
#include "tracelog.h"

#include <cstring>

namespace {

// Every action writes a one-byte code to the action token; the firmware-update status is read from
// the second token, and the rollback is written to that same token.
constexpr u8 kActionToken = 20, kFwStatusToken = 241;
constexpr u8 kFwStatusSize = 16;

// This is the shared body of each action. It checks the handle, runs the readiness gate when gate
// is set, then sends code as a single byte at the given index. A gate failure is returned without
// anything being sent.
unsigned action(RacIpmi* r, const char* op, u8 index, u8 code, bool gate) {
    RAC_TRACE_OP(op);
    if (r == nullptr || r->pPrivateData == nullptr) return racResult(op, RACIPMI_INVALID_INPUT_PARAM);
    unsigned st = gate ? racReadinessGate(r) : static_cast<unsigned>(RACIPMI_SUCCESS);
    if (st == RACIPMI_SUCCESS) st = setRacExtCfgParam(r->pPrivateData, kActionToken, index, 1, 1, 1, &code);
    return racResult(op, st);
}

} // namespace

extern "C" {

unsigned racHardReset(RacIpmi* r) { return action(r, __func__, 0, 1, true); }
unsigned racSoftReset(RacIpmi* r) { return action(r, __func__, 0, 2, true); }
unsigned racGracefulReset(RacIpmi* r) { return action(r, __func__, 0, 3, true); }
unsigned racResetCfgToDefault(RacIpmi* r) { return action(r, __func__, 0, 4, true); }
unsigned racClearRaclog(RacIpmi* r) {
    // The raclog cache is dropped before the action is sent, even when the gate or the send then
    // fails, so the next log read fetches the log from the controller again.
    if (r != nullptr && r->pPrivateData != nullptr) clearLogCache(r->pPrivateData, 1);
    return action(r, __func__, 0, 5, true);
}
unsigned racClearCoredump(RacIpmi* r) { return action(r, __func__, 0, 6, true); }
unsigned racStartFwupdatePhase1(RacIpmi* r) { return action(r, __func__, 0, 7, true); }
// Phase 2 skips the readiness gate, as racResetVmkeySize below does, so its code is sent whatever
// the status word says.
unsigned racStartFwUpdatePhase2(RacIpmi* r) { return action(r, __func__, 0, 8, false); }
unsigned racTestEmailAlert(RacIpmi* r, u8 alert) {
    // Alert numbers 1 to 4 match indexes 1 to 4 of the email-alert group. Other values are refused
    // before the handle is checked or the controller is asked.
    if (alert < 1 || alert > 4) {
        RAC_TRACE_OP(__func__);
        return racResult(__func__, RACIPMI_INVALID_INPUT_PARAM);
    }
    return action(r, __func__, alert, 9, true);
}
unsigned racGenerateCsr(RacIpmi* r) { return action(r, __func__, 0, 10, true); }
unsigned racClrAsrScreen(RacIpmi* r) { return action(r, __func__, 0, 11, true); }
unsigned racVmDisconnect(RacIpmi* r) { return action(r, __func__, 0, 12, true); }
unsigned racStartTftpFwUpdate(RacIpmi* r) { return action(r, __func__, 0, 14, true); }
unsigned racResetVmkeySize(RacIpmi* r) { return action(r, __func__, 0, 15, false); }

unsigned getRacFwUpdateStatus(RacIpmi* r, u8* status) {
    RAC_TRACE_OP(__func__);
    if (r == nullptr || r->pPrivateData == nullptr || status == nullptr)
        return racResult(__func__, RACIPMI_INVALID_INPUT_PARAM);
    // The buffer is zeroed and all 16 bytes are copied out, so status must hold 16 bytes and a
    // shorter reply leaves its tail zero. On failure status is left untouched.
    u8 buf[kFwStatusSize] = {};
    u16 len = 0;
    unsigned st = getRacExtCfgParam(r->pPrivateData, kFwStatusToken, 0, kFwStatusSize, &len, buf);
    if (st == RACIPMI_SUCCESS) std::memcpy(status, buf, kFwStatusSize);
    return racResult(__func__, st);
}

unsigned getRacFwUpdateRollback(RacIpmi* r, const u8* value) {
    RAC_TRACE_OP(__func__);
    if (r == nullptr || r->pPrivateData == nullptr || value == nullptr)
        return racResult(__func__, RACIPMI_INVALID_INPUT_PARAM);
    // Sends the caller's single byte at index 0 of the token that the status is read from.
    unsigned st = setRacExtCfgParam(r->pPrivateData, kFwStatusToken, 0, 1, 1, 1, value);
    if (st == RACIPMI_SUCCESS) RAC_DEBUG("Firmware rolled back successfully !!\n");
    return racResult(__func__, st);
}

} // extern "C"
