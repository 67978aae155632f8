/*
 * Holds the text tables of the two callers and the waiting loop they share. The loop runs one pass
 * a second, prints a countdown on each pass and queries the version when the timing rules allow.
 * At the end it reports the start and stop times.
 */
#include "update/controller_wait.h"

#include "cli/config_file.h"
#include "cli/console.h"
#include "cli/result_codes.h"
#include "ipmi/bmc_fw.h"
#include "update/update_clock.h"

const CONTROLLER_WAIT_TEXTS kUpdateWaitTexts = {
    FW_VERSION_CURRENT, "   Get FW Version OK\n", "   Get FW Version failed\n", 7,
    "\r   Checking new firmware version timeout  \n   Get FW Version failed\n"};

const CONTROLLER_WAIT_TEXTS kRollbackWaitTexts = {
    FW_VERSION_STANDBY, "\n   Get FW Standby Version OK", "\n   Get FW Standby Version failed\n", 6,
    "\r   Checking new firmware version timeout"};

std::string calendar_text(time_t t) {
    char buf[64];
    struct tm tmv;
    // Either a failed conversion or a text too long for the buffer gives "?\n".
    if (!localtime_r(&t, &tmv) || !std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &tmv))
        return "?\n";
    return buf;
}

int wait_for_controller(const CONTROLLER_WAIT_TEXTS& texts, uint8_t* version) {
    const int wait = gConfig.vantroRebootWaitingTime;
    // With a waiting time of 30 the first query comes after 29 seconds; with 120 it comes after
    // 50.
    const int first = wait > 50 ? 50 : wait - 1;
    const time_t start = update_clock();
    // Because lastTry starts at start, the 7-second spacing already holds for the first query
    // whenever first is at least 7.
    time_t lastTry = start;
    time_t latest = start;
    double elapsed = 0;
    int counter = 32767;
    int result = RC_GET_VERSION_FAILED;
    do {
        BeautifyDelayPrintout(counter, "  Checking new firmware version ...");
        if (elapsed >= first && (difftime(latest, lastTry) >= 7 || wait <= texts.smallWait)) {
            if (get_fw_version(texts.which, version) == RC_SUCCESS) {
                display_redirection(PRT_PROGRESS, "\r                                        \r");
                display_redirection(PRT_DEBUG, texts.okText);
                latest = update_clock();
                elapsed = difftime(latest, start);
                result = RC_SUCCESS;
                // Success leaves the loop at once and skips the one-second sleep.
                break;
            }
            display_redirection(PRT_DEBUG, texts.failText);
            // The spacing counts from the end of this try: a query that spent seconds in the
            // transport's retries is still followed by the whole pause.
            lastTry = latest = update_clock();
        }
        update_sleep_ms(1000);
        latest = update_clock();
        // The loop ends only once more than the waiting time has passed: with a waiting time of
        // 120, a pass at exactly 120 seconds still runs.
        elapsed = difftime(latest, start);
        --counter;
    } while (elapsed <= wait);

    display_printf(PRT_DEBUG, "\n   Set Vantro Graceful reset at %s", calendar_text(start).c_str());
    display_printf(PRT_DEBUG, "   Stop waiting Vantro reboot at %s", calendar_text(latest).c_str());
    display_printf(PRT_DEBUG, "   Elapsed time = %2.0f seconds\n", elapsed);
    if (result != RC_SUCCESS) {
        display_redirection(PRT_PROGRESS, texts.timeoutProgress);
        display_redirection(PRT_DEBUG, "   Checking new firmware version timeout\n");
    }
    return result;
}
