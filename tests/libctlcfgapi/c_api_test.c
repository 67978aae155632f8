/* The public header used from plain C: it compiles strictly, links against the shared
 * library and gives the documented layout and texts. Exit status 0 when all checks pass. */
#include "ctlcfgapi.h"
#include "cslfsel.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Counts failed checks; main returns 1 if any failed. */
static int failures = 0;
/* Reports the file, line and condition text and carries on, so one run lists every failed check;
   do-while(0) makes it a single statement after an if. */
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

int main(void) {
    RacIpmi rec;
    RacDiag diag;
    memset(&rec, 0, sizeof rec);
    /* Sizes and offsets are given in pointer units so the checks hold for 32- and 64-bit builds;
       on i386, 206 × 4 = 824. */
    CHECK(sizeof(RacIpmi) == 206 * sizeof(void *));
#if defined(__i386__)
    CHECK(sizeof(RacIpmi) == 824);
#endif
    /* Index 146 is the 147th pointer-sized slot. */
    CHECK(offsetof(RacIpmi, getRacStatus) == 146 * sizeof(void *));
    CHECK(offsetof(RacIpmi, RacGetRacLocalConfigDisable) == 204 * sizeof(void *));
    CHECK(sizeof(RacDiagInfo) == 492);
    CHECK(sizeof(RacAdCfg) == 2323 && sizeof(RacIPSecGroup) == 123 && sizeof(RacNicLinkSetGroup) == 8);
    CHECK(sizeof(RacSessionEntry) == 271 && sizeof(RacBlob) == 65538);
    CHECK(sizeof(RacLog) == 2 + RAC_LOG_MAX_LINES * RAC_LOG_LINE_SIZE);
    CHECK(offsetof(RacBlob, userIndex) == 65537);
    /* NULL is refused by both inits, while uninit of a NULL diagnostic record still succeeds. */
    CHECK(RacIpmiInit(NULL, NULL) == RACIPMI_INVALID_INPUT_PARAM);
    CHECK(RacDiagInit(NULL) == RACIPMI_INVALID_INPUT_PARAM);
    CHECK(RacDiagUninit(NULL) == RACIPMI_SUCCESS);
    CHECK(RacIpmiUninit(&rec) == RACIPMI_SUCCESS);
    CHECK(strcmp(RacIpmiGetStatusStr(RACIPMI_AMEA_ABSENT), "AMEA absent") == 0);
    CHECK(strcmp(getIpmiCompletionCodeStr(0xC3), "Timeout while processing command") == 0);
    CHECK(TraceLogSetLevel(0) == 0);
    CHECK(g_IpmiRacRSSA == 38);
    CHECK(ameaPresent == 0);
    CHECK(g_pPrivateData == NULL);
    {
        /* The SEL decoder from C: tables, a decoded record and the SEL operations' checks. */
        uint8_t sel[16] = {0, 0, 0xE0, 1, 0, 0, 0};
        char date[CSLF_DATE_SIZE], desc[64];
        uint8_t sev = 0;
        uint16_t count = 0;
        CHECK(sizeof(CSLFMethod) == 16);
        /* Checked as 2 plus one pointer, so the struct holds no padding. */
        CHECK(sizeof(CSLFEventText) == 2 + sizeof(void *));
        CHECK(strcmp(g_SensorTypesTable[33], "Slot ") == 0);
        /* The array's unlisted bytes are zero; with record type E0h at offset 2 the decoder gives
           "<System Boot>", the OEM record text and severity 2. */
        CHECK(CSLFSELEntryToStr(sel, 0, date, sizeof date, desc, sizeof desc, &sev, NULL) == 0);
        CHECK(strcmp(date, "<System Boot>") == 0 && strcmp(desc, g_OemEventRecord) == 0 && sev == 2);
        CHECK(getNumbOfSelEntries(NULL, &count) == RACIPMI_INVALID_INPUT_PARAM);
        CHECK(getFirstSDR(NULL) == NULL);
    }
    (void)IPMI_RAC_IANA[0];
    (void)diag;
    if (failures == 0) printf("c api: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
