/*
 * Simulates the controller's firmware-update commands against an FwState that the caller owns and
 * passes in on each call. handle names the request, returns silence while rebooting, counts it,
 * lets an injected fault answer, and then dispatches to a per-command method that may move the
 * phase on. Phases driven by time are advanced lazily by advance. A reboot ends when the clock
 * passes rebootUntil, and a flash finishes once percent reaches 100. racAction's graceful reset
 * swaps versions and starts the reboot. Faults live in the copied options, so their countdowns
 * stay with the controller.
 */
#include "ipmi/fw_update.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace sim {

namespace {

// Firmware command numbers must stay nonzero, because handle's switch uses 0 for Get Device ID.
enum : uint8_t {
    NETFN_APP = 0x06,
    NETFN_FIRMWARE = 0x08,
    CMD_GET_DEVICE_ID = 0x01,
    CMD_PHASE_1 = 0x10,
    CMD_PHASE_2 = 0x11,
    CMD_STATUS = 0x12,
    CMD_VERSION = 0x13,
    CMD_ROLLBACK = 0x14,
    CMD_CANCEL = 0x15,
    CMD_IMAGE_STATUS = 0x16,

    CC_OEM_STATUS = 0xFF,
    CC_INVALID_FIELD = 0xCC,
    CC_BAD_LENGTH = 0xC7,
    CC_NOT_NOW = 0xD5, // cannot execute the command in this state

    ST_IN_PROGRESS = 0x81,
    ST_NO_MEMORY = 0x82,
    ST_VMEDIA = 0x83,    // vMedia already attached (phase 1) / image not found (phase 2)
    ST_SIGNATURE = 0x84,
    ST_NOT_INITIATED = 0x86,
    ST_INTERNAL = 0xFF,

    ACTION_GRACEFUL_RESET = 3,
};

// Real-time seconds, so flashStart and rebootUntil from the state file remain comparable after the
// simulator restarts.
double wall_clock() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

FwReply answer(std::vector<uint8_t> data = {}) {
    FwReply r;
    r.data = std::move(data);
    return r;
}

FwReply refuse(uint8_t cc) {
    FwReply r;
    r.completionCode = cc;
    return r;
}

FwReply oem_status(uint8_t status) {
    FwReply r;
    r.completionCode = CC_OEM_STATUS;
    r.data = {status};
    return r;
}

} // namespace

// The options are copied, so each fault's countdown of times lives here, not in the caller's
// options.
FwUpdateController::FwUpdateController(const FwUpdateOptions& opts, VirtualUsbPresenter* usb,
                                       std::function<double()> clock)
    : opts_(opts), usb_(usb), clock_(clock ? clock : wall_clock) {}

FwState FwUpdateController::initialState() const {
    FwState s;
    std::memcpy(s.current, opts_.current, 4);
    std::memcpy(s.standby, opts_.standby, 4);
    std::memcpy(s.bootloader, opts_.bootloader, 8);
    return s;
}

bool FwUpdateController::rebooting(FwState& state) {
    advance(state);
    return state.phase == FW_REBOOTING;
}

// Anything other than Get Device ID and the seven firmware commands returns false and leaves reply
// alone, so the caller can route it elsewhere.
bool FwUpdateController::handle(uint8_t netfn, uint8_t command, const FwBytes& data,
                                FwState& state, FwReply* reply) {
    const char* name = nullptr;
    if (netfn == NETFN_APP && command == CMD_GET_DEVICE_ID)
        name = "deviceid";
    else if (netfn == NETFN_FIRMWARE) {
        switch (command) {
        case CMD_PHASE_1: name = "phase1"; break;
        case CMD_PHASE_2: name = "phase2"; break;
        case CMD_STATUS: name = "status"; break;
        case CMD_VERSION: name = "version"; break;
        case CMD_ROLLBACK: name = "rollback"; break;
        case CMD_CANCEL: name = "cancel"; break;
        case CMD_IMAGE_STATUS: name = "imagestatus"; break;
        default: break;
        }
    }
    if (!name)
        return false;
    *reply = FwReply();
    // This also advances the phases, which lets status and version stay const and still see a
    // finished flash or reboot.
    if (rebooting(state)) {
        // A controller that is restarting answers nothing at all.
        reply->respond = false;
        return true;
    }
    // Counted before faults are checked, so a request answered by a fault still counts. Requests
    // during a reboot do not.
    ++state.received[name];
    if (applyFault(name, state, reply))
        return true;

    switch (netfn == NETFN_APP ? 0 : command) {
    case 0: *reply = deviceId(state); break;
    case CMD_PHASE_1: *reply = phase1(data, state); break;
    case CMD_PHASE_2: *reply = phase2(state); break;
    case CMD_STATUS: *reply = status(data, state); break;
    case CMD_VERSION: *reply = version(data, state); break;
    case CMD_ROLLBACK: *reply = rollback(state); break;
    case CMD_CANCEL: *reply = cancel(state); break;
    default: *reply = imageStatus(data, state); break;
    }
    return true;
}

// The first fault in option order that names this command or "any" wins. STALL fires only during a
// flash, while PERCENT fires in any phase.
bool FwUpdateController::applyFault(const std::string& name, const FwState& state,
                                    FwReply* reply) {
    for (auto it = opts_.faults.begin(); it != opts_.faults.end(); ++it) {
        FwFault& f = *it;
        if (f.command != name && f.command != "any")
            continue;
        if (f.kind == FwFault::STALL && state.phase != FW_FLASHING && state.phase != FW_FLASHED)
            continue; // a frozen progress needs a flash in progress
        FwReply r;
        switch (f.kind) {
        case FwFault::COMPLETION_CODE: r = refuse(f.value); break;
        case FwFault::OEM_STATUS: r = oem_status(f.value); break;
        case FwFault::NO_RESPONSE: r.respond = false; break;
        case FwFault::STALL:
        case FwFault::PERCENT: r = answer({f.value}); break;
        }
        // -1 never reaches zero. With times=2 the first two matching requests get the fault and
        // the third is handled normally. The loop returns right after the erase.
        if (f.times > 0 && --f.times == 0)
            opts_.faults.erase(it);
        *reply = r;
        return true;
    }
    return false;
}

void FwUpdateController::advance(FwState& state) const {
    if (state.phase == FW_REBOOTING && clock_() >= state.rebootUntil)
        state.phase = FW_IDLE;
    if (state.phase == FW_FLASHING && percent(state) >= 100)
        state.phase = FW_FLASHED;
}

// Elapsed time over flashSeconds, truncated and clamped to 0..100. With 4 seconds and 1.5 s
// elapsed, done is 37.5 and the result is 37.
unsigned FwUpdateController::percent(const FwState& state) const {
    if (state.phase == FW_FLASHED)
        return 100;
    if (state.phase != FW_FLASHING)
        return 0;
    if (opts_.flashSeconds <= 0)
        return 100;
    const double done = (clock_() - state.flashStart) * 100.0 / opts_.flashSeconds;
    return done >= 100 ? 100 : done <= 0 ? 0 : static_cast<unsigned>(done);
}

FwReply FwUpdateController::deviceId(const FwState& state) const {
    // Device 0x20, revision 1 with SDRs, firmware major and minor (BCD), IPMI 2.0, the usual
    // device support bits, the maker's number, product 0x0100, and the revision as aux bytes.
    const uint8_t minor = state.current[1];
    // BCD of the minor version's last two decimal digits: 40 gives 0x40, and 123 gives 0x23.
    const uint8_t bcd = static_cast<uint8_t>((minor / 10 % 10) << 4 | minor % 10);
    std::vector<uint8_t> id = {0x20, 0x81, static_cast<uint8_t>(state.current[0] & 0x7F), bcd,
                               0x02, 0xBF};
    id.insert(id.end(), {0x5A, 0x1F, 0x00}); // the maker's enterprise number
    id.insert(id.end(), {0x00, 0x01, state.current[2], state.current[3], 0x00, 0x00});
    return answer(id);
}

// Checks run in order: length, a phase already past phase 1, a size of 1..maxImageMiB MiB, then
// the device. Idle and failed states may start again. With no presenter the phase still moves on.
FwReply FwUpdateController::phase1(const FwBytes& data, FwState& state) {
    if (data.size() != 1)
        return refuse(CC_BAD_LENGTH);
    switch (state.phase) {
    case FW_AWAITING_IMAGE:
        return oem_status(ST_VMEDIA); // the device is shown already
    case FW_FLASHING:
    case FW_FLASHED:
        return oem_status(ST_INTERNAL);
    default:
        break;
    }
    if (data[0] == 0 || data[0] > opts_.maxImageMiB)
        return oem_status(ST_NO_MEMORY);
    if (usb_ && !usb_->present(data[0]))
        return oem_status(ST_INTERNAL);
    state.phase = FW_AWAITING_IMAGE;
    state.imageSizeMiB = data[0];
    state.failStatus = 0;
    return answer();
}

// The device is withdrawn whether or not the read worked. An image that fails to parse is still
// acknowledged, and the status command then reports the signature failure.
FwReply FwUpdateController::phase2(FwState& state) {
    if (state.phase == FW_FLASHING || state.phase == FW_FLASHED)
        return oem_status(ST_IN_PROGRESS); // accepted already
    if (state.phase != FW_AWAITING_IMAGE)
        return oem_status(ST_NOT_INITIATED);
    std::vector<uint8_t> image;
    const bool read = usb_ && usb_->readImage(&image);
    if (usb_)
        usb_->withdraw();
    if (!read) {
        state.phase = FW_IDLE;
        return oem_status(ST_VMEDIA); // nothing found on the device
    }
    FwImageInfo info;
    if (!parse_firmware_image(image, &info)) {
        // Accepted, but the flash fails its signature check: the status command says so.
        state.phase = FW_FAILED;
        state.failStatus = ST_SIGNATURE;
        return answer();
    }
    std::memcpy(state.pending, info.version, 4);
    std::memcpy(state.pendingBootloader, info.bootloader, 8);
    state.pendingHasBootloader = info.hasBootloader;
    state.phase = FW_FLASHING;
    state.flashStart = clock_();
    advance(state);
    return answer();
}

// Awaiting an image reads as 0 percent. A failure with no stored status reports ST_INTERNAL, and
// idle reports not initiated.
FwReply FwUpdateController::status(const FwBytes& data, FwState& state) const {
    if (data.size() != 1 || data[0] != 0x01)
        return refuse(CC_INVALID_FIELD);
    switch (state.phase) {
    case FW_AWAITING_IMAGE:
        return answer({0});
    case FW_FLASHING:
    case FW_FLASHED:
        return answer({static_cast<uint8_t>(percent(state))});
    case FW_FAILED:
        return oem_status(state.failStatus ? state.failStatus : static_cast<uint8_t>(ST_INTERNAL));
    default:
        return oem_status(ST_NOT_INITIATED);
    }
}

FwReply FwUpdateController::version(const FwBytes& data, const FwState& state) const {
    if (data.size() != 1)
        return refuse(CC_BAD_LENGTH);
    switch (data[0]) {
    case 0:
        return answer(std::vector<uint8_t>(state.standby, state.standby + 4));
    case 1:
        return answer(std::vector<uint8_t>(state.current, state.current + 4));
    case 2:
        return answer(std::vector<uint8_t>(state.bootloader, state.bootloader + 8));
    default:
        return refuse(CC_INVALID_FIELD);
    }
}

// Only marks the rollback. The next graceful reset swaps the versions.
FwReply FwUpdateController::rollback(FwState& state) {
    if (state.phase != FW_IDLE)
        return refuse(CC_NOT_NOW);
    bool standby = false;
    for (uint8_t b : state.standby)
        standby = standby || b != 0;
    if (!standby)
        return refuse(CC_NOT_NOW); // no standby image to go back to
    state.rollbackPending = true;
    return answer();
}

// Answers success even when idle. Otherwise it drops the pending version and failure status, and
// withdraws a presented device first.
FwReply FwUpdateController::cancel(FwState& state) {
    if (state.phase == FW_AWAITING_IMAGE && usb_)
        usb_->withdraw();
    if (state.phase != FW_IDLE) {
        state.phase = FW_IDLE;
        std::memset(state.pending, 0, sizeof state.pending);
        state.failStatus = 0;
    }
    return answer();
}

FwReply FwUpdateController::imageStatus(const FwBytes& data, FwState& state) {
    if (data.size() != 2)
        return refuse(CC_BAD_LENGTH);
    state.imageStatus[0] = data[0];
    state.imageStatus[1] = data[1];
    return answer();
}

// The parameter: total length (2), header byte, mask (2), then field 0, the action.
uint8_t FwUpdateController::racAction(const FwBytes& parameter, FwState& state) {
    // parameter[3] is the low mask byte, whose bit 0 marks field 0 as written, and parameter[5] is
    // the action.
    if (parameter.size() < 6 || !(parameter[3] & 1))
        return 0; // the action field is not written: nothing to do
    if (parameter[5] != ACTION_GRACEFUL_RESET)
        return 0; // the other actions belong to the extended configuration, not to the firmware

    // A flash whose time has run out must count as FLASHED so that the reset may proceed.
    advance(state);
    if (state.phase == FW_FLASHING)
        return CC_NOT_NOW; // never reset in the middle of a flash
    FwReply fault;
    // An OEM-status fault gives 0xFF. noresponse, stall and percent carry code 0 and become
    // CC_NOT_NOW.
    if (applyFault("reset", state, &fault))
        return fault.completionCode ? fault.completionCode : static_cast<uint8_t>(CC_NOT_NOW);
    gracefulReset(state);
    return 0;
}

// A finished flash outranks a pending rollback. FW_APPLY_NONE keeps the versions and drops the
// rollback, but still reboots. FW_APPLY_FIRMWARE keeps the old bootloader. The controller then
// stays silent for rebootSeconds.
void FwUpdateController::gracefulReset(FwState& state) {
    if (opts_.apply == FW_APPLY_NONE) {
        // The new image does not take: the one that ran before comes up again.
    } else if (state.phase == FW_FLASHED) {
        // The flashed image boots; the one that ran becomes the standby image.
        std::memcpy(state.standby, state.current, 4);
        std::memcpy(state.current, state.pending, 4);
        if (state.pendingHasBootloader && opts_.apply == FW_APPLY_ALL)
            std::memcpy(state.bootloader, state.pendingBootloader, 8);
    } else if (state.rollbackPending) {
        uint8_t t[4];
        std::memcpy(t, state.current, 4);
        std::memcpy(state.current, state.standby, 4);
        std::memcpy(state.standby, t, 4);
    }
    if (state.phase == FW_AWAITING_IMAGE && usb_)
        usb_->withdraw();
    state.rollbackPending = false;
    std::memset(state.pending, 0, sizeof state.pending);
    state.failStatus = 0;
    state.phase = FW_REBOOTING;
    state.rebootUntil = clock_() + opts_.rebootSeconds;
    ++state.resets;
}

} // namespace sim
