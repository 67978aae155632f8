// SEL and SDR access through the host library's caches: counts, records by position, the SEL
// clock, clearing the SEL, the conversion of one SEL record to text and the SDR walk that
// the SEL decoder calls back.
#define RAC_MODULE "sdr_sel"
#include "rac_operation.h"

#include <cstring>

#include "cslfsel.h"

namespace {

// Returned through next by getSel when the record just read sits at the log's count, telling the
// caller the SEL walk is over.
constexpr u16 kSelEnd = 0xFFFF;
// Fixed copy sizes for getSdr and getSel: the caller's buffer must hold this many bytes, which are
// copied whatever length the record states.
constexpr u32 kSdrBytes = CSLF_SDR_COPY_SIZE;
constexpr u32 kSelBytes = CSLF_SEL_RECORD_SIZE;
constexpr u8 kClearSelErase = 0xAA;

using AttachFn = u32 (*)(void);

// Attaches one host cache unless its flag says it is attached already.
unsigned attachCache(RacIpmiPrivateData* pd, u32 RacIpmiPrivateData::*flag, AttachFn VexaEntryTable::*fn,
                     const char* name, const char* hostName) {
    // The entry point is checked before the flag, so a table without it is refused even when the
    // flag is set; the flag is set only after the host call returns 0, so a failed attach leaves
    // it clear and the next call tries again.
    RAC_TRACE_FN(name);
    if (pd == nullptr || pd->pVexa == nullptr || pd->pVexa->*fn == nullptr) return RACIPMI_INVALID_INPUT_PARAM;
    if (pd->*flag) return RACIPMI_SUCCESS;
    AttachFn attach = pd->pVexa->*fn;
    // Each try's non-zero status is handed to racRetry under the standard retry rule; only the
    // status it finally returns decides the result.
    const u32 status = racRetry(kRacStdRetry, [&] { return attach(); }, racTraceTimeout);
    if (status != 0) {
        RAC_ERROR("\n%s Return Status: 0x%02X\n\n", hostName, status);
        return RACIPMI_CMD_FAILED;
    }
    pd->*flag = 1;
    return RACIPMI_SUCCESS;
}

unsigned detachCache(RacIpmiPrivateData* pd, u32 RacIpmiPrivateData::*flag, AttachFn VexaEntryTable::*fn,
                     const char* name) {
    RAC_TRACE_FN(name);
    if (pd == nullptr) return RACIPMI_INVALID_INPUT_PARAM;
    // Detaching never fails once pd is given: the host detach runs only when the flag says
    // attached and the entry point exists, and the flag is cleared in every case, so a second call
    // only clears it again.
    if (pd->*flag && pd->pVexa != nullptr && pd->pVexa->*fn != nullptr) (pd->pVexa->*fn)();
    pd->*flag = 0;
    return RACIPMI_SUCCESS;
}

// One of the two host caches read by position: how to attach it, count and copy its entries.
struct HostLog {
    // The attach function and two entry points held as member pointers into the host table, so
    // countOp and recordOp serve the SDR and the SEL alike.
    unsigned (*attach)(RacIpmiPrivateData*);
    PFN_HSTIPMGetNumSDREntries VexaEntryTable::*count;
    PFN_HSTIPMGetSDRByIndex VexaEntryTable::*byIndex;
};

// Attaches the log's cache and reads its entry count (4 without a record or entry points).
unsigned entryCount(RacIpmi* pRacIpmi, const HostLog& log, u32* count);

// The caller's count is 16 bits, so 70000 entries report 0xFFFF.
u16 clampCount(u32 n) { return n > 0xFFFFu ? static_cast<u16>(0xFFFF) : static_cast<u16>(n); }

// The handle list: u32 count (little-endian), then the u16 handles.
u32 handleCount(const u8* list) {
    // Example: leading bytes 03 00 00 00 give 3 handles.
    return static_cast<u32>(list[0]) | static_cast<u32>(list[1]) << 8 | static_cast<u32>(list[2]) << 16 |
           static_cast<u32>(list[3]) << 24;
}

u16 handleAt(const u8* list, u32 position) {
    // Handles follow the 4-byte count, two bytes each, low byte first: position 2 reads bytes 8
    // and 9.
    const u8* p = list + 4 + 2 * position;  // 16-bit element position + 2
    return static_cast<u16>(p[0] | p[1] << 8);
}

// The record at the walk's current position, or none past the last handle.
const u8* sdrAtWalkPosition(const char* caller) {
    // The walk keeps no state of its own: pd and g_sdrIndexSel are globals, and the handle list is
    // fetched again on every call, freed by VexaBuffer on return, and its count checked against
    // the position before any handle is read.
    RacIpmiPrivateData* pd = g_pPrivateData;
    if (pd == nullptr || pd->pVexa == nullptr || pd->pVexa->fpHSTIPMGetSDRHandleList == nullptr ||
        pd->pVexa->fpHSTIPMGetSDR == nullptr)
        return nullptr;
    VexaEntryTable* t = pd->pVexa;
    VexaBuffer list(t, t->fpHSTIPMGetSDRHandleList());
    if (!list) {
        RAC_ERROR("\nRacIpmi::%s failed to get SDR list\n\n", caller);
        return nullptr;
    }
    // Past the last handle the walk ends with null; with 3 handles it ends at position 3.
    if (g_sdrIndexSel >= handleCount(list.get())) return nullptr;
    return t->fpHSTIPMGetSDR(handleAt(list.get(), g_sdrIndexSel));
}

} // namespace

extern "C" {

unsigned attachSdrCache(RacIpmiPrivateData* pd) {
    return attachCache(pd, &RacIpmiPrivateData::sdrCacheAttached, &VexaEntryTable::fpHSTIPMSDRCacheAttach,
                       "attachSdrCache", "HSTIPMSDRCacheAttach");
}

unsigned detachSdrCache(RacIpmiPrivateData* pd) {
    return detachCache(pd, &RacIpmiPrivateData::sdrCacheAttached, &VexaEntryTable::fpHSTIPMSDRCacheDetach,
                       "detachSdrCache");
}

unsigned attachSelCache(RacIpmiPrivateData* pd) {
    return attachCache(pd, &RacIpmiPrivateData::selCacheAttached, &VexaEntryTable::fpHSTIPMSELCacheAttach,
                       "attachSelCache", "HSTIPMSELCacheAttach");
}

unsigned detachSelCache(RacIpmiPrivateData* pd) {
    return detachCache(pd, &RacIpmiPrivateData::selCacheAttached, &VexaEntryTable::fpHSTIPMSELCacheDetach,
                       "detachSelCache");
}

} // extern "C"

namespace {

// These two values bind each log's attach function to its count and by-index entry points; they
// are the only HostLog values countOp and recordOp receive.
const HostLog kSdrLog{attachSdrCache, &VexaEntryTable::fpHSTIPMGetNumSDREntries,
                      &VexaEntryTable::fpHSTIPMGetSDRByIndex};
const HostLog kSelLog{attachSelCache, &VexaEntryTable::fpHSTIPMGetNumSELEntries,
                      &VexaEntryTable::fpHSTIPMGetSELEntryByIndex};

unsigned entryCount(RacIpmi* pRacIpmi, const HostLog& log, u32* count) {
    VexaEntryTable* t = racVexa(pRacIpmi);
    // Both entry points must exist even though only the count is read here, so a log that cannot
    // be fetched by index is refused before its cache is attached.
    if (t == nullptr || t->*log.count == nullptr || t->*log.byIndex == nullptr) return RACIPMI_INVALID_INPUT_PARAM;
    unsigned st = log.attach(pRacIpmi->pPrivateData);
    if (st != RACIPMI_SUCCESS) return st;
    *count = (t->*log.count)();
    return RACIPMI_SUCCESS;
}

// The entry count of a log (clamped to 16 bits) and its trace line.
unsigned countOp(RacIpmi* pRacIpmi, const char* name, const HostLog& log, const char* label, u16* count) {
    const RacOp op(pRacIpmi, name);
    // A null destination is refused before anything is attached.
    if (count == nullptr) return op.refuse();
    u32 n = 0;
    const unsigned st = entryCount(pRacIpmi, log, &n);
    if (st != RACIPMI_SUCCESS) return op.done(st);
    *count = clampCount(n);
    RAC_DEBUG("\nNumber Of %s Entries: 0x%02X\n\n", label, *count);
    return RACIPMI_SUCCESS;
}

// A record by position: the arguments, the attached log's count and the index are checked
// before fetch(table, count) reads it. Indexes 0 to the count are valid: the host numbers
// its entries by IPMI record IDs.
template <class Fetch>
unsigned recordOp(RacIpmi* pRacIpmi, const char* name, const HostLog& log, u16 index, bool argsOk, Fetch fetch) {
    const RacOp op(pRacIpmi, name);
    if (!argsOk) return op.refuse();
    u32 count = 0;
    const unsigned st = entryCount(pRacIpmi, log, &count);
    if (st != RACIPMI_SUCCESS) return op.done(st);
    // The check follows the attach, so it compares against the count just read: with a count of 5,
    // indexes 0 through 5 pass and 6 is refused.
    if (index > count) return op.refuse();
    // fetch receives the count as well so getSel can mark the last record.
    return op.done(fetch(racVexa(pRacIpmi), count));
}

// The first position of a log: always 0 (the host numbers its entries from there).
unsigned firstOp(RacIpmi* pRacIpmi, const char* name, const char* label, u16* first) {
    const RacOp op(pRacIpmi, name);
    if (pRacIpmi == nullptr || first == nullptr) return op.refuse();
    *first = 0;
    RAC_DEBUG("\nFirst %s: 0x%02X\n\n", label, *first);
    return RACIPMI_SUCCESS;
}

} // namespace

extern "C" {

unsigned getNumbOfSdrEntries(RacIpmi* pRacIpmi, u16* count) {
    return countOp(pRacIpmi, __func__, kSdrLog, "SDR", count);
}

unsigned getFirstSdrRecordNum(RacIpmi* pRacIpmi, u16* recordNum) {
    return firstOp(pRacIpmi, __func__, "SDR Record Number", recordNum);
}

unsigned getSdr(RacIpmi* pRacIpmi, u16 index, u8* sdr, u16* next) {
    return recordOp(pRacIpmi, __func__, kSdrLog, index, sdr != nullptr && next != nullptr,
                    [&](VexaEntryTable* t, u32) {
                        VexaBuffer rec(t, t->fpHSTIPMGetSDRByIndex(index));
                        if (!rec) return static_cast<unsigned>(RACIPMI_CMD_FAILED);
                        RAC_DEBUG("\nRecord Number: 0x%02X\n\n", index);
                        RAC_DUMP("SDR data:\n", rec.get(), kSdrBytes);
                        // The record is copied at the fixed size; next is always index + 1 with no
                        // end marker as getSel gives, so an SDR walk stops by comparing with the
                        // count.
                        std::memcpy(sdr, rec.get(), kSdrBytes);
                        *next = static_cast<u16>(index + 1);
                        return static_cast<unsigned>(RACIPMI_SUCCESS);
                    });
}

unsigned getSelTime(RacIpmi* pRacIpmi, u32* seconds) {
    RAC_OP(pRacIpmi);
    VexaEntryTable* t = racVexa(pRacIpmi);
    if (t == nullptr || seconds == nullptr || t->fpHSTIPMGetSELTime == nullptr)
        return op.done(RACIPMI_INVALID_INPUT_PARAM);
    // The SEL cache is attached before the clock is read, under the same attach-once rule as the
    // record reads.
    unsigned st = attachSelCache(pRacIpmi->pPrivateData);
    if (st != RACIPMI_SUCCESS) return op.done(st);
    RAC_DEBUG("\nHSTIPMGetSELTime:\n\n");
    VexaBuffer reply(t);
    st = racHostRead("HSTIPMGetSELTime", reply,
                     [&](u32* status) { return t->fpHSTIPMGetSELTime(0, status, VEXA_TIMEOUT); });
    if (st != RACIPMI_SUCCESS) return op.done(st);
    RAC_DUMP("Returned data:\n", reply.get(), 4);
    // The four reply bytes are taken low byte first: 10 00 00 00 yields 16 seconds.
    const u8* p = reply.get();
    *seconds = static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
               static_cast<u32>(p[3]) << 24;
    return RACIPMI_SUCCESS;
}

unsigned getNumbOfSelEntries(RacIpmi* pRacIpmi, u16* count) {
    return countOp(pRacIpmi, __func__, kSelLog, "SEL", count);
}

unsigned getFirstSelRecordID(RacIpmi* pRacIpmi, u16* recordId) {
    return firstOp(pRacIpmi, __func__, "SEL Record ID", recordId);
}

unsigned getSel(RacIpmi* pRacIpmi, u16 index, u8* sel, u16* next) {
    return recordOp(pRacIpmi, __func__, kSelLog, index, sel != nullptr && next != nullptr,
                    [&](VexaEntryTable* t, u32 count) {
                        RAC_DEBUG("\nHSTIPMGetSELEntryByIndex:\nrecordID: 0x%02X \n\n", index);
                        VexaBuffer rec(t, t->fpHSTIPMGetSELEntryByIndex(index));
                        if (!rec) return static_cast<unsigned>(RACIPMI_CMD_FAILED);
                        RAC_DEBUG("\nRecord ID: 0x%02X\n\n", index);
                        RAC_DUMP("\nSEL data:\n", rec.get(), kSelBytes);
                        // After the copy, with a count of 3, index 3 sets next to kSelEnd and
                        // index 2 sets it to 3.
                        std::memcpy(sel, rec.get(), kSelBytes);
                        *next = index == count ? kSelEnd : static_cast<u16>(index + 1);
                        return static_cast<unsigned>(RACIPMI_SUCCESS);
                    });
}

unsigned convertSelToString(RacIpmi* pRacIpmi, const u8* sel, char* description, u16 descriptionSize,
                            char* date, u16 dateSize, u8* severity) {
    RAC_OP(pRacIpmi);
    // Zero sizes are refused along with the null pointers, so the converter always gets some room
    // for each text.
    if (pRacIpmi == nullptr || sel == nullptr || description == nullptr || date == nullptr ||
        severity == nullptr || descriptionSize == 0 || dateSize == 0)
        return op.done(RACIPMI_INVALID_INPUT_PARAM);
    // The date buffer precedes the description in the converter's arguments; any non-zero result
    // is reported as RACIPMI_SEL_TO_TEXT_FAILED.
    if (CSLFSELEntryToStr(sel, 0, date, dateSize, description, descriptionSize, severity, nullptr) != 0) {
        RAC_ERROR("CSLFSELEntryToStr failed\n");
        return op.done(RACIPMI_SEL_TO_TEXT_FAILED);
    }
    return RACIPMI_SUCCESS;
}

unsigned clearSel(RacIpmi* pRacIpmi) {
    RAC_OP(pRacIpmi);
    VexaEntryTable* t = racVexa(pRacIpmi);
    if (t == nullptr || t->fpHSTIPMClearSEL == nullptr) return op.done(RACIPMI_INVALID_INPUT_PARAM);
    // progress starts non-zero, so success needs both status 0 and the host having set progress to
    // 0; the error line shows status when it is non-zero, otherwise progress.
    u8 progress = 0xFF;
    // The SEL cache is not attached first; the clear goes to the host directly.
    const u32 status = t->fpHSTIPMClearSEL(kClearSelErase, &progress);
    if (status != 0 || progress != 0) {
        RAC_ERROR("\nHSTIPMClearSEL Return Status: 0x%02X\n\n", status != 0 ? status : progress);
        return op.done(RACIPMI_CMD_FAILED);
    }
    detachSelCache(pRacIpmi->pPrivateData);  // the next SEL operation reads the log afresh
    return RACIPMI_SUCCESS;
}

const u8* getFirstSDR(void* /*userData*/) {
    // The position is reset before any check, so even after a failed start the next getNextSDR
    // reads position 1.
    g_sdrIndexSel = 0;
    if (g_pPrivateData == nullptr) return nullptr;
    if (attachSdrCache(g_pPrivateData) != RACIPMI_SUCCESS) return nullptr;
    return sdrAtWalkPosition("getFirstSDR");
}

const u8* getNextSDR(const u8* /*previous*/, void* /*userData*/) {
    if (g_pPrivateData == nullptr) return nullptr;
    // Advanced before reading, so each call moves one handle on; previous and userData are
    // ignored, and every walk shares this one global position.
    ++g_sdrIndexSel;
    return sdrAtWalkPosition("getNextSDR");
}

} // extern "C"
