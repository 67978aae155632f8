/* A caller of the packaged libctlcfgapi, built with nothing but what pkg-config (or
 * find_package) gives: it uses the status texts, the SEL decoder and the initialisation,
 * and exits non-zero when any result differs from what the library documents. */
#include <ctlcfgapi.h>
#include <cslfsel.h>

#include <stdio.h>
#include <string.h>

static int failures;

static void expectText(const char *what, const char *got, const char *want) {
    if (got == NULL || strcmp(got, want) != 0) {
        printf("FAIL %s: got \"%s\", want \"%s\"\n", what, got ? got : "(null)", want);
        ++failures;
    }
}

int main(void) {
    /* An OEM timestamped record (type E0h) stamped 29 February 2000, 00:00:00. */
    static const uint8_t oemRecord[CSLF_SEL_RECORD_SIZE] = {
        0x01, 0x00, 0xE0, 0x00, 0x0C, 0xBB, 0x38, 0x20};
    char date[CSLF_DATE_SIZE];
    char text[128];
    uint8_t severity = 0;
    RacIpmi rec;
    unsigned rc;

    expectText("status 17", RacIpmiGetStatusStr(RACIPMI_SD_ABSENT_OR_WP),
               "SD absent and/or SD write protected");
    expectText("status 18", RacIpmiGetStatusStr(18), "Unknown Status Code");
    expectText("completion code C3h", getIpmiCompletionCodeStr(0xC3),
               "Timeout while processing command");

    rc = CSLFSELEntryToStr(oemRecord, 0, date, sizeof date, text, sizeof text, &severity, NULL);
    if (rc != 0 || severity != CSLF_SEVERITY_NORMAL) {
        printf("FAIL decode: result %u severity %u\n", rc, severity);
        ++failures;
    }
    expectText("SEL date", date, "20000229000000.000000");
    expectText("SEL text", text, "OEM event data record");
    expectText("severity text", g_StatusTable[CSLF_SEVERITY_NORMAL], "Normal");

    /* Without the maker's host IPMI library on the search path the initialisation fails
     * with 3 and leaves the record zeroed; with it, it succeeds. */
    memset(&rec, 0xA5, sizeof rec);
    rc = RacIpmiInit(&rec, NULL);
    if (rc == RACIPMI_SUCCESS) {
        RacIpmiUninit(&rec);
    } else if (rc != RACIPMI_LIB_LOAD_FAILED || rec.pPrivateData != NULL || rec.getSysInfo != NULL) {
        printf("FAIL init: %u (%s)\n", rc, RacIpmiGetStatusStr(rc));
        ++failures;
    }
    printf("\nctlcfgapi caller: init %u (%s), %s\n", rc, RacIpmiGetStatusStr(rc),
           failures ? "FAILED" : "all results as documented");
    return failures ? 1 : 0;
}
