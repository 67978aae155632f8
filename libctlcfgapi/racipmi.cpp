// Initialisation of the interface record, the instance data, the status and completion-code
// texts, channel discovery and the library's exported globals.
#define RAC_MODULE "racipmi"
#include "racipmi_ops.h"
#include "tracelog.h"
#include "cslfsel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

extern "C" {
// Set by each successful RacIpmiInit to that instance, so it names the most recently initialised
// one; freeInstance clears it only when it points at the instance being freed.
RacIpmiPrivateData* g_pPrivateData = nullptr;
// Reset to 0 by every RacIpmiInit.
u32 g_sdrIndexSel = 0;
u32 g_IpmiRacRSSA = 38;
u16 ameaPresent = 0;
// The maker's IANA enterprise number, least significant byte first; the controller echoes
// it at the start of every extended-configuration reply.
u8 IPMI_RAC_IANA[3] = {0x5A, 0x1F, 0x00};
}

// Callers lay the record out from the public header alone: the slots and the instance
// pointer, one pointer-sized word each, with no padding; 824 bytes on 32-bit x86.
static_assert(sizeof(RacIpmi) == (RACIPMI_SLOT_COUNT + 1) * sizeof(void*), "206 pointer-sized words");
// Checked only where pointers are 4 bytes; elsewhere the condition holds by its first operand.
static_assert(sizeof(void*) != 4 || sizeof(RacIpmi) == 824, "824 bytes on a 32-bit target");

namespace {

// Splits the delay into seconds and nanoseconds: 1500 ms gives 1 s and 500,000,000 ns. A signal
// interruption makes nanosleep store the time left in ts, so the loop sleeps only the remainder;
// any other error ends the wait.
void realSleep(u32 ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Every retry delay goes through this pointer; racSetSleepFunction replaces it.
RacSleepFn gSleep = realSleep;
// While null, RacIpmiInit probes through the record's getRacStatus slot.
RacStatusProbe gProbe = nullptr;

// Indexed by status code, so its order must match the RACIPMI_* values; 18 entries cover codes 0
// to 17.
const char* const kStatusText[] = {
    "Command successful",
    "Initialization failed",
    "Memory Allocation failed",
    "Loading of shared library failed",
    "Invalid input parameter",
    "Input buffer too small",
    "RAC not present",
    "IPMI interface to RAC is not ready",
    "RAC is in not ready state",
    "IPMI command reservation failed",
    "Invalid buffer length returned by RAC",
    "Command failed",
    "Unknown value returned by RAC",
    "Invalid data format returned by BMC",
    "Raw SEL data to text conversion failed",
    "Function failed",
    "AMEA absent",
    "SD absent and/or SD write protected",
};

// Indexed by completion code minus 0xC0: 23 entries cover 0xC0 to 0xD6, bounds that
// getIpmiCompletionCodeStr hard-codes and that must change with this list.
const char* const kGenericCcText[] = {
    "Node Busy",
    "Invalid Command",
    "Command invalid for given LUN",
    "Timeout while processing command",
    "Command not completed because of a lack of storage space",
    "Reservation Canceled or Invalid Reservation ID",
    "Request data truncated",
    "Request data length invalid",
    "Request data field length limit exceeded",
    "Parameter out of range",
    "Cannot return number of requested data bytes",
    "Requested Sensor, data, or record not present",
    "Invalid data field in Request",
    "Command illegal for specified sensor or record type",
    "Command response could not be provided",
    "Cannot execute duplicated request",
    "SDR Repository in update mode",
    "Device in firmware update mode",
    "BMC initialization in progress",
    "Destination unavailable",
    "Insufficient privilege level",
    "Command parameter(s), not supported in present state",
    "Parameter is illegal because, sub-function unavailable",
};

// Printed by RacIpmiInit when the host library cannot be loaded.
const char kImportantNote[] =
    "\n\nIMPORTANT NOTE!\nThe RAC is unable to communicate with the BMC. This condition may\n"
    "occur because of (1) no BMC is present, (2) missing or disfunctional\n"
    "IPMI-related software components. Many RAC features depend on BMC\n"
    "connectivity in order to work properly, and you may see failures\nas a result.";

// Printed by RacIpmiInit when the status is RACIPMI_AMEA_ABSENT.
const char kUpgradeNote[] =
    "\nNOTE:\nThis RAC does not support the commands of the remote configuration tool.\n"
    "Please have the RAC upgraded.\n";

// Frees everything an instance owns (the host library must already be unloaded).
void freeInstance(RacIpmi* r) {
    // Owned buffers are released before the instance data itself; the record belongs to the caller
    // and is only zeroed, leaving every slot and the instance pointer null.
    RacIpmiPrivateData* pd = r->pPrivateData;
    if (pd != nullptr) {
        std::free(pd->pVexa);
        std::free(pd->pInitBlock);
        std::memset(pd, 0, sizeof *pd);
        std::free(pd);
        if (g_pPrivateData == pd) g_pPrivateData = nullptr;
    }
    std::memset(r, 0, sizeof *r);
}

// Converts any operation to the generic slot type; the nullptr overload lets a slot list entry
// name a null constant instead of a function.
template <class F> RacIpmiOp slotOf(F* f) { return reinterpret_cast<RacIpmiOp>(f); }
RacIpmiOp slotOf(std::nullptr_t) { return nullptr; }

void fillSlots(RacIpmi* r) {
    // Gives the list's reserved entry a name to expand, so it takes the nullptr overload and that
    // slot is set to null.
    constexpr std::nullptr_t reserved147 = nullptr; // the slot after getRacStatus stays empty
#define RAC_FILL_(name) r->name = slotOf(name);
    // Each slot is assigned the function of the same name.
    CTLCFG_RACIPMI_SLOTS(RAC_FILL_)
#undef RAC_FILL_
}

// The member pointer picks which cached channel number to copy; the first successful lookup loads
// all of them. Null arguments fail without a racResult trace.
unsigned channelLookup(RacIpmiPrivateData* pd, u8* out, u8 RacIpmiPrivateData::*field,
                       const char* name) {
    RAC_TRACE_FN(name);
    if (pd == nullptr || out == nullptr) return RACIPMI_INVALID_INPUT_PARAM;
    unsigned st = loadChanNumbers(pd);
    if (st != RACIPMI_SUCCESS) return racResult(name, st);
    *out = pd->*field;
    return RACIPMI_SUCCESS;
}

} // namespace

extern "C" {

// Passing null reinstates realSleep; the returned previous function lets a test restore it.
RacSleepFn racSetSleepFunction(RacSleepFn fn) {
    RacSleepFn old = gSleep;
    gSleep = fn ? fn : realSleep;
    return old;
}

void racSleepMs(u32 ms) { gSleep(ms); }

// Passing null makes RacIpmiInit use the getRacStatus slot again.
RacStatusProbe racSetStatusProbe(RacStatusProbe probe) {
    RacStatusProbe old = gProbe;
    gProbe = probe;
    return old;
}

// Status 4 gives "Invalid input parameter"; 18 and above give "Unknown Status Code".
const char* RacIpmiGetStatusStr(unsigned status) {
    if (status < sizeof kStatusText / sizeof kStatusText[0]) return kStatusText[status];
    return "Unknown Status Code";
}

const char* getIpmiCompletionCodeStr(unsigned completionCode) {
    // Only the low byte counts: 0x1C1 reads as 0xC1, "Invalid Command". 0x7F, 0xBF, 0xD7 to 0xFE
    // fall through to "Unknown Completion Code".
    unsigned cc = completionCode & 0xFFu;
    if (cc == 0x00) return "Command Completed Normally";
    if (cc <= 0x7E) return "Device specific (OEM) completion code";
    if (cc >= 0x80 && cc <= 0xBE) return "Command Specific completion code";
    if (cc >= 0xC0 && cc <= 0xD6) return kGenericCcText[cc - 0xC0];
    if (cc == 0xFF) return "Unknown Status Code";
    return "Unknown Completion Code";
}

// Zeroes the record first, so any instance it held is dropped rather than freed; RacIpmiUninit
// must come before a second init of the same record.
unsigned RacIpmiInit(RacIpmi* pRacIpmi, const uint32_t* initBlock) {
    RAC_TRACE_OP(__func__);
    if (pRacIpmi == nullptr) return racResult(__func__, RACIPMI_INVALID_INPUT_PARAM);
    std::memset(pRacIpmi, 0, sizeof *pRacIpmi);
    auto* pd = static_cast<RacIpmiPrivateData*>(std::calloc(1, sizeof(RacIpmiPrivateData)));
    // This failure returns without tracing the result and leaves the record zeroed.
    if (pd == nullptr) return RACIPMI_MEM_ALLOC_FAILED;
    pRacIpmi->pPrivateData = pd;
    pd->pInitBlock = static_cast<u32*>(std::calloc(RACIPMI_INIT_BLOCK_WORDS, sizeof(u32)));
    pd->pVexa = static_cast<VexaEntryTable*>(std::calloc(1, sizeof(VexaEntryTable)));
    if (pd->pInitBlock == nullptr || pd->pVexa == nullptr) {
        freeInstance(pRacIpmi);
        return RACIPMI_MEM_ALLOC_FAILED;
    }
    // A null initBlock leaves the 20-word block all zero.
    if (initBlock != nullptr)
        std::memcpy(pd->pInitBlock, initBlock, RACIPMI_INIT_BLOCK_WORDS * sizeof(u32));

    unsigned status = RACIPMI_SUCCESS;
    // On a load failure the slots stay null and the teardown path below runs.
    if (loadVexa(pd->pVexa) != RACIPMI_SUCCESS) {
        status = RACIPMI_LIB_LOAD_FAILED;
    } else {
        // The global and the SDR walk are in place before the probe, which can run a full
        // operation.
        g_pPrivateData = pd;
        g_sdrIndexSel = 0;
        const USERAPIList walk = {getFirstSDR, getNextSDR, nullptr};
        CSLFAttach(&walk);
        // The slots must be filled first: without a probe seam the status is read through the
        // getRacStatus slot.
        fillSlots(pRacIpmi);
        pd->selCacheAttached = 0;
        pd->sdrCacheAttached = 0;
        u32 word = 0;
        // The slot holds a generic pointer and is cast back to getRacStatus's real type to call
        // it.
        status = gProbe ? gProbe(pRacIpmi, &word)
                        : reinterpret_cast<unsigned (*)(RacIpmi*, u32*)>(pRacIpmi->getRacStatus)(
                              pRacIpmi, &word);
        if (status == RACIPMI_SUCCESS) {
            // A controller not detected is reported before one not ready; a detected, ready
            // controller keeps the success status.
            if ((word & RAC_STATUS_DETECTED) == 0) {
                RAC_ERROR("\nRAC was not detected in the system\n\n");
                status = RACIPMI_RAC_NOT_PRESENT;
            } else if ((word & RAC_STATUS_IPMI_READY) == 0) {
                RAC_ERROR("\nRAC is not ready to receive IPMI commands\n\n");
                status = RACIPMI_IPMI_NOT_READY;
            }
        }
    }
    // Logged on every path, success included.
    RAC_ERROR("Error: %d\n\n", static_cast<int>(status));

    // Only the AMEA-absent and library-load statuses tear the instance down; every other status,
    // including not present, not ready and probe failures, returns success with the record filled.
    if (status != RACIPMI_AMEA_ABSENT && status != RACIPMI_LIB_LOAD_FAILED) return RACIPMI_SUCCESS;
    std::fputs(status == RACIPMI_AMEA_ABSENT ? kUpgradeNote : kImportantNote, stdout);
    std::fflush(stdout);
    racResult(__func__, status);
    unloadVexa(pd->pVexa);
    freeInstance(pRacIpmi);
    return status;
}

// A null record succeeds at once; a record without instance data is only zeroed. Teardown detaches
// the SDR walk and both caches, unloads the host library, then frees the instance.
unsigned RacIpmiUninit(RacIpmi* pRacIpmi) {
    RAC_TRACE_OP(__func__);
    if (pRacIpmi == nullptr) return RACIPMI_SUCCESS;
    RacIpmiPrivateData* pd = pRacIpmi->pPrivateData;
    if (pd != nullptr) {
        CSLFDetach();
        detachSdrCache(pd);
        detachSelCache(pd);
        if (pd->pVexa != nullptr) unloadVexa(pd->pVexa);
    }
    freeInstance(pRacIpmi);
    return RACIPMI_SUCCESS;
}

// Fills the channel numbers once per instance: chanNumbLoaded is set only after every probe
// succeeds, so a failed call is repeated on the next lookup.
unsigned loadChanNumbers(RacIpmiPrivateData* pd) {
    RAC_TRACE_FN(__func__);
    if (pd == nullptr || pd->pVexa == nullptr || pd->pVexa->fpHSTIPMGetChannelInfo == nullptr)
        return RACIPMI_INVALID_INPUT_PARAM;
    if (pd->chanNumbLoaded) return RACIPMI_SUCCESS;
    VexaEntryTable* t = pd->pVexa;
    // Defaults per IPMI channel numbering: 0 for IPMB, 14 for the present interface, 15 for the
    // system interface; LAN defaults to 1, the serial number is only ever set by discovery.
    pd->ipmbChanNumb = 0;
    pd->lanChanNumb = 1;
    pd->presentChanNumb = 14;
    pd->systemChanNumb = 15;
    // Probes channels 1 to 7; a later match of the same medium overwrites an earlier one.
    for (u8 chan = 1; chan <= 7; ++chan) {
        RAC_DEBUG("\nHSTIPMGetChannelInfo:\nreqChannelNumber: 0x%02X\n\n", chan);
        u32 status = 0;
        // Declared per channel, so each channel's reply is freed before the next probe; reset
        // inside the retry also frees the previous attempt's buffer.
        VexaBuffer reply(t);
        // Up to 4 attempts, 1 s apart, while the host library reports a time-out.
        status = racRetry(
            kRacStdRetry,
            [&] {
                reply.reset(t->fpHSTIPMGetChannelInfo(0, chan, &status, VEXA_TIMEOUT));
                return status;
            },
            [&](int left) { RAC_DEBUG("IPMI Timeout occured. Retry count: %d\n\n", left); });
        // No such channel: BMCs answer either "invalid data field" or "not present".
        if (status == VEXA_STATUS_INVALID_FIELD || status == VEXA_STATUS_NOT_PRESENT) continue;
        // A zero completion code with no reply buffer also fails the whole discovery.
        if (status != 0 || !reply) {
            RAC_ERROR("\nHSTIPMGetChannelInfo IPMI Completion Code: 0x%02X -- %s\n\n", status,
                      getIpmiCompletionCodeStr(status));
            return RACIPMI_CMD_FAILED;
        }
        RAC_DUMP("IPMIChannelInfo:\n", reply.get(), 9);
        // Byte 1's low seven bits hold the channel medium and byte 0's low nibble the channel
        // number; medium 4 is an 802.3 LAN and 5 asynchronous serial.
        u8 medium = reply.get()[1] & 0x7F;
        if (medium == 4) pd->lanChanNumb = reply.get()[0] & 0x0F;
        else if (medium == 5) pd->serialChanNumb = reply.get()[0] & 0x0F;
    }
    pd->chanNumbLoaded = 1;
    return RACIPMI_SUCCESS;
}

// Each lookup passes its own name for the trace lines.
unsigned getIpmbChanNumb(RacIpmiPrivateData* pd, u8* c) {
    return channelLookup(pd, c, &RacIpmiPrivateData::ipmbChanNumb, "getIpmbChanNumb");
}
unsigned getLanChanNumb(RacIpmiPrivateData* pd, u8* c) {
    return channelLookup(pd, c, &RacIpmiPrivateData::lanChanNumb, "getLanChanNumb");
}
unsigned getSerialChanNumb(RacIpmiPrivateData* pd, u8* c) {
    return channelLookup(pd, c, &RacIpmiPrivateData::serialChanNumb, "getSerialChanNumb");
}
unsigned getPresentChanNumb(RacIpmiPrivateData* pd, u8* c) {
    return channelLookup(pd, c, &RacIpmiPrivateData::presentChanNumb, "getPresentChanNumb");
}
unsigned getSystemChanNumb(RacIpmiPrivateData* pd, u8* c) {
    return channelLookup(pd, c, &RacIpmiPrivateData::systemChanNumb, "getSystemChanNumb");
}

} // extern "C"
