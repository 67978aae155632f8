/*
 * Rolls the controller back to its standby firmware. It records the versions before the rollback,
 * asks for the rollback and optionally sets the image status. It then resets the controller, waits
 * for it to answer with its standby version and reads its current one. The rollback counts as done
 * when the new current version equals the old standby version. The before-and-after table is
 * printed either way, and the device record takes the new versions.
 */
#include "update/run_sequence.h"

#include "cli/console.h"
#include "cli/result_codes.h"
#include "image/devices.h"
#include "ipmi/bmc_fw.h"
#include "update/controller_wait.h"
#include "update/fw_update_param.h"
#include "update/update_clock.h"

#include <cstring>

namespace {

std::string version_text(const uint8_t v[4]) { return format_text("%u.%u", v[0], v[1]); }
std::string revision_text(const uint8_t v[4]) { return format_text("%u", device_revision(v)); }

void print_rollback_table(const uint8_t newCur[4], const uint8_t newStby[4], const uint8_t oldCur[4],
                          const uint8_t oldStby[4]) {
    // The doubled percent signs become single ones after format_text, so head and row serve as
    // printf formats for display_printf.
    const std::string head = format_text("   %%-20s%%-17s %%-17s\n");
    display_printf(PRT_NORMAL, head.c_str(), "", " After Rollback", " Before Rollback");
    display_printf(PRT_NORMAL, head.c_str(), "", "----------------", "----------------");
    const std::string row = format_text("   %%-20s%%-8s %%-8s %%-8s %%-8s\n");
    display_printf(PRT_NORMAL, row.c_str(), "", "Current", "Standby", "Current", "Standby");
    display_printf(PRT_NORMAL, row.c_str(), "Firmware Version", version_text(newCur).c_str(), version_text(newStby).c_str(),
                   version_text(oldCur).c_str(), version_text(oldStby).c_str());
    display_printf(PRT_NORMAL, row.c_str(), "Firmware Revision", revision_text(newCur).c_str(),
                   revision_text(newStby).c_str(), revision_text(oldCur).c_str(), revision_text(oldStby).c_str());
}

} // namespace

void waitForTimesup(int seconds) {
    // Counts down one step a second: for 5 seconds the printout gets 4, 3, 2, 1 and 0; a count of
    // zero or less returns at once.
    for (int left = seconds; left > 0; --left) {
        BeautifyDelayPrintout(left - 1, "  FW Rollback ...");
        update_sleep_ms(1000);
    }
}

int firmwareRollback(BIN_FILE_INFO* info) {
    // Takes the first entry of the caller's device list, or of the global list when the caller
    // gives none.
    DEVICES_INFORMATION& d = (info->devices ? info->devices : devices_information)[0];
    uint8_t oldCur[4], oldStby[4], newCur[4] = {}, newStby[4] = {};
    std::memcpy(oldCur, d.currentVersion, 4);
    std::memcpy(oldStby, d.standbyVersion, 4);

    int result = roll_back_fw_version();
    if (result == RC_SUCCESS) {
        waitForTimesup(5);
        display_redirection(PRT_STATUS, "   FW Rollback OK\n");
    }
    if (result == RC_SUCCESS && get_ClearPSMode()) {
        const uint8_t bytes[2] = {0x01, 0x00};
        if (set_fw_image_status(bytes) != RC_SUCCESS) {
            // Unlike the update, the rollback has happened already: it goes on.
            display_redirection(PRT_DEBUG, "failed");
            display_redirection(PRT_PROGRESS, "\n   Set firmware image status failed\n");
        } else {
            display_redirection(PRT_DEBUG, "\n   Set firmware image status OK");
        }
    }
    if (result == RC_SUCCESS) {
        if (rac_graceful_reset() != RC_SUCCESS) {
            display_redirection(PRT_NORMAL, "\n   RAC Graceful Reset failed\n");
            result = RC_RESET_FAILED;
        } else {
            display_redirection(PRT_DEBUG, "\n   RAC Graceful Reset OK");
        }
    }
    // Any failure up to here ends the rollback before any waiting.
    if (result != RC_SUCCESS)
        return result;

    display_redirection(PRT_STATUS, "\n   Checking new firmware version");
    // The standby version is the one waited for; the current version is read only after the
    // standby query answers.
    result = wait_for_controller(kRollbackWaitTexts, newStby);
    if (result == RC_SUCCESS) {
        result = get_fw_version(FW_VERSION_CURRENT, newCur);
        display_redirection(PRT_DEBUG, result == RC_SUCCESS ? "\n   Get FW Current Version OK"
                                                            : "\n   Get FW Current Version failed");
    }
    if (result != RC_SUCCESS) {
        display_redirection(PRT_PROGRESS, "\n   Get FW Version failed\n");
        display_redirection(PRT_DEBUG, "\n");
        return result;
    }
    display_redirection(PRT_NORMAL, "\n   Checking Firmware Version\n");
    // All four bytes must match, revision included.
    if (std::memcmp(oldStby, newCur, 4) != 0)
        result = RC_ROLLBACK_FAILED;
    print_rollback_table(newCur, newStby, oldCur, oldStby);
    // The device record takes the new versions even when the comparison fails.
    std::memcpy(d.currentVersion, newCur, 4);
    std::memcpy(d.standbyVersion, newStby, 4);
    if (result == RC_ROLLBACK_FAILED)
        display_redirection(PRT_NORMAL, "   Current Firmware version and Standby Firmware version are not the same!!\n");
    else
        display_redirection(PRT_NORMAL, "\n   Firmware rollback successfully.\n");
    return result;
}
