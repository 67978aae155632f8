/*
 * Stands in for the host IPMI layer. FakeHostScope installs provide as the provider, which fills
 * the entry table with the fake functions below, and each of them reads its scripted answers from
 * the FakeHost that gFake points to and counts its calls there. Every reply buffer it hands out
 * raises outstanding and each fakeFree lowers it, so a test can see buffers the library never
 * released. Guarded replies sit against an inaccessible page so that reading past them faults.
 * Sleeps are recorded instead of taken. A FakeHostScope must be alive before any entry point is
 * called, because every fake dereferences gFake.
 */
#include "fake_host.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/mman.h>
#include <unistd.h>

// Global because the entry points are plain function pointers with no context argument; it is null
// outside a FakeHostScope.
FakeHost* gFake = nullptr;

namespace {

FakeHostScope* gScope = nullptr;

// Guarded replies: the bytes end exactly where an inaccessible page begins, so reading one
// byte past them faults.
std::map<void*, std::pair<void*, size_t>>& guarded() {
    // Maps the address handed to the caller to the start and length of its mapping, so fakeFree
    // can tell guarded replies from calloc'd ones and unmap the whole region.
    static std::map<void*, std::pair<void*, size_t>> regions;
    return regions;
}

// Maps two pages, makes the second one inaccessible and copies the bytes to end right at the
// boundary; with 4096-byte pages, 5 bytes start at region + 4091. The reply must fit in one page.
// On an mmap failure it returns null and outstanding is not raised.
u8* handGuarded(const std::vector<u8>& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* region = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return nullptr;
    mprotect(static_cast<char*>(region) + page, page, PROT_NONE);
    u8* p = static_cast<u8*>(region) + page - bytes.size();
    std::memcpy(p, bytes.data(), bytes.size());
    guarded()[p] = {region, 2 * page};
    ++gFake->outstanding;
    return p;
}

u8* hand(const std::vector<u8>& bytes, size_t minLen) {
    // Zero-pads the reply to at least minLen bytes so a short scripted reply can still be read to
    // its fixed length; with both zero it allocates 1 byte so the caller always gets a non-null
    // pointer to free.
    size_t n = bytes.size() < minLen ? minLen : bytes.size();
    u8* p = static_cast<u8*>(std::calloc(n ? n : 1, 1));
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    ++gFake->outstanding;
    return p;
}

void fakeFree(void* p) {
    // A null pointer is ignored and is counted neither as freed nor against outstanding.
    if (p == nullptr) return;
    --gFake->outstanding;
    ++gFake->freed;
    auto it = guarded().find(p);
    if (it != guarded().end()) {
        munmap(it->second.first, it->second.second);
        guarded().erase(it);
        return;
    }
    std::free(p);
}

u8* fakeChannelInfo(u8, u8 channel, u32* status, s32) {
    ++gFake->channelInfoCalls;
    // The forced status is checked first, then the channel range; only channels 0 to 7 with a
    // non-zero medium answer, and the reply is always 9 bytes.
    if (gFake->channelInfoStatus) { *status = gFake->channelInfoStatus; return nullptr; }
    if (channel > 7 || gFake->channelMedium[channel] == 0) {
        *status = VEXA_STATUS_INVALID_FIELD;
        return nullptr;
    }
    *status = 0;
    return hand({channel, gFake->channelMedium[channel], 1, 0x80, 0, 0, 0, 0, 0}, 9);
}

u32 fakeSlaveAddress() { return 0x20; }

u8* fakeSensor(u8, u8, u8 sensor, u32* status, s32) {
    ++gFake->sensorCalls;
    // Timeouts count down before the forced status is consulted, so a test can script a number of
    // timeouts followed by success; only sensor 112 answers, and adapterStatus is the reply's
    // third byte.
    if (gFake->sensorTimeouts > 0) { --gFake->sensorTimeouts; *status = VEXA_STATUS_TIMEOUT; return nullptr; }
    if (gFake->sensorStatus) { *status = gFake->sensorStatus; return nullptr; }
    if (sensor != 112) { *status = 0x10CB; return nullptr; }
    *status = 0;
    return hand({0, 0xC0, gFake->adapterStatus, 0}, 4);
}

u8* fakeExtGet(u8, u8, u8, u8 netFn, const u8* iana, u8, u8 token, u8 index, u16 offset, u8 count,
               u32* status, s32) {
    // Every request is recorded, including those that then fail, so tests can check the retried
    // offsets and counts.
    gFake->extReads.push_back({offset, count});
    if (gFake->extTimeouts != 0) {
        // A negative extTimeouts times out on every call; a positive one is counted down to zero.
        if (gFake->extTimeouts > 0) --gFake->extTimeouts;
        *status = VEXA_STATUS_TIMEOUT_ALT;
        return nullptr;
    }
    auto it = gFake->ext.find({token, index});
    if (netFn != 0xB8 || std::memcmp(iana, IPMI_RAC_IANA, 3) != 0 || it == gFake->ext.end()) {
        *status = 0x10CB;
        return nullptr;
    }
    *status = 0;
    const std::vector<u8>& p = it->second;
    std::vector<u8> out{0};
    if (offset == gFake->extZeroChunkAt) return hand(out, 1);
    // out starts with the length byte, so at most count data bytes are copied: with count 16 the
    // loop stops once out holds 17 bytes.
    for (size_t i = offset; i < p.size() && out.size() <= count; ++i) out.push_back(p[i]);
    // The extra 0xEE byte goes past the requested count, and the length byte below counts it.
    if (offset == gFake->extOverlongAt) out.push_back(0xEE);
    out[0] = static_cast<u8>(out.size() - 1);
    // The claimed length replaces the real one and the reply is guarded, so a reader that trusts a
    // larger claim reads into the inaccessible page.
    if (offset == gFake->extClaimAt) {
        out[0] = gFake->extClaim;
        return handGuarded(out);
    }
    return hand(out, 1);
}

u32 fakeExtSet(u8, u8, u8 netFn, u8, const u8* iana, u8, u8 token, u8 index, u16 offset, u16 total,
               u16* written, u8, const u8* data, s32) {
    ++gFake->extSetCalls;
    if (gFake->extSetTimeouts > 0) { --gFake->extSetTimeouts; return VEXA_STATUS_TIMEOUT; }
    if (gFake->extSetStatus) return gFake->extSetStatus;
    // Only offset 0 is accepted, so the whole value must arrive in one call; all total bytes are
    // stored and reported back as written.
    if (netFn != 0xB8 || std::memcmp(iana, IPMI_RAC_IANA, 3) != 0 || offset != 0) return 0x10CC;
    gFake->lastSet.assign(data, data + total);
    gFake->lastSetToken = token;
    gFake->lastSetIndex = index;
    *written = total;
    return 0;
}

// The attach results are scripted; detach always succeeds; every call is counted.
u32 fakeSdrAttach() { ++gFake->sdrAttachCalls; return gFake->sdrAttachStatus; }
u32 fakeSelAttach() { ++gFake->selAttachCalls; return gFake->selAttachStatus; }
u32 fakeSdrDetach() { ++gFake->sdrDetachCalls; return 0; }
u32 fakeSelDetach() { ++gFake->selDetachCalls; return 0; }
u32 fakeNumSdr() { return static_cast<u32>(gFake->sdrs.size()); }
u32 fakeNumSel() { return static_cast<u32>(gFake->sels.size()); }

// Numbered as IPMI record IDs: index 0 is the first entry, index k (1 to the count) the k-th.
u8* entryByRecordId(const std::vector<std::vector<u8>>& entries, u32 index, size_t len) {
    if (entries.empty() || index > entries.size()) return nullptr;
    return hand(entries[index == 0 ? 0 : index - 1], len);
}

u8* fakeSdrByIndex(u32 index) {
    ++gFake->sdrByIndexCalls;
    gFake->sdrIndexes.push_back(index);
    return entryByRecordId(gFake->sdrs, index, 64);
}

u8* fakeSelByIndex(u32 index) {
    ++gFake->selByIndexCalls;
    gFake->selIndexes.push_back(index);
    return entryByRecordId(gFake->sels, index, 16);
}

u8* fakeHandleList() {
    ++gFake->handleListCalls;
    if (gFake->handleListFails) return nullptr;
    u32 n = static_cast<u32>(gFake->sdrs.size());
    // A 4-byte little-endian count, then one 2-byte handle per SDR, low byte i and high byte 10h,
    // so handle 1000h + i; fakeGetSdr maps handles back the same way.
    std::vector<u8> list{static_cast<u8>(n), static_cast<u8>(n >> 8), static_cast<u8>(n >> 16),
                         static_cast<u8>(n >> 24)};
    for (u32 i = 0; i < n; ++i) {
        list.push_back(static_cast<u8>(i));
        list.push_back(0x10);
    }
    return hand(list, 4);
}

// Records stay owned by the fake, as the host's cache owns them.
u8* fakeGetSdr(u16 handle) {
    // These pointers are neither handed out nor counted in outstanding, so callers must not pass
    // them to fakeFree.
    u32 i = handle - 0x1000u;
    return handle >= 0x1000 && i < gFake->sdrs.size() ? gFake->sdrs[i].data() : nullptr;
}

u8* fakeSelTime(u8, u32* status, s32) {
    ++gFake->selTimeCalls;
    if (gFake->selTimeTimeouts > 0) { --gFake->selTimeTimeouts; *status = VEXA_STATUS_TIMEOUT; return nullptr; }
    *status = gFake->selTimeStatus;
    if (*status != 0) return nullptr;
    u32 v = gFake->selTime;
    // The SEL time is returned little-endian in 4 bytes.
    return hand({static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)}, 4);
}

u32 fakeClearSel(u8 operation, u8* progress) {
    ++gFake->clearCalls;
    gFake->clearOperation = operation;
    *progress = gFake->clearProgress;
    // The SEL is emptied only for a successful call that reports no progress pending.
    if (gFake->clearStatus == 0 && gFake->clearProgress == 0) gFake->sels.clear();
    return gFake->clearStatus;
}

// Only these slots are filled; it always reports success.
unsigned provide(VexaEntryTable* t) {
    t->fpHSTIPMGetChannelInfo = fakeChannelInfo;
    t->fpHSTIPMGetBMCSlaveAddress = fakeSlaveAddress;
    t->fpHSTIPMGetSensorReading = fakeSensor;
    t->fpHSTIPMGetRACExtendedConfigParameter = fakeExtGet;
    t->fpHSTIPMSetRACExtendedConfigParameter = fakeExtSet;
    t->fpHSTIPMSDRCacheAttach = fakeSdrAttach;
    t->fpHSTIPMSELCacheAttach = fakeSelAttach;
    t->fpHSTIPMSDRCacheDetach = fakeSdrDetach;
    t->fpHSTIPMSELCacheDetach = fakeSelDetach;
    t->fpHSTIPMGetNumSDREntries = fakeNumSdr;
    t->fpHSTIPMGetNumSELEntries = fakeNumSel;
    t->fpHSTIPMGetSDRByIndex = fakeSdrByIndex;
    t->fpHSTIPMGetSELEntryByIndex = fakeSelByIndex;
    t->fpHSTIPMGetSDRHandleList = fakeHandleList;
    t->fpHSTIPMGetSDR = fakeGetSdr;
    t->fpHSTIPMGetSELTime = fakeSelTime;
    t->fpHSTIPMClearSEL = fakeClearSel;
    t->fpHSTIPMIFreeGeneric = fakeFree;
    return RACIPMI_SUCCESS;
}

// Records each requested delay instead of sleeping, so tests can check retry delays without
// waiting.
void recordSleep(u32 ms) { gScope->sleeps.push_back(ms); }

} // namespace

// Stored layout: a 2-byte little-endian total that includes the 5 header bytes, the header byte,
// the 2-byte little-endian mask, then the data. With 3 data bytes and mask 0102h this gives 08 00
// header 02 01 d0 d1 d2.
void FakeHost::setParam(u8 token, u8 index, const std::vector<u8>& data, u8 header, u16 mask) {
    std::vector<u8> p(5);
    size_t total = data.size() + 5;
    p[0] = static_cast<u8>(total);
    p[1] = static_cast<u8>(total >> 8);
    p[2] = header;
    p[3] = static_cast<u8>(mask);
    p[4] = static_cast<u8>(mask >> 8);
    p.insert(p.end(), data.begin(), data.end());
    ext[{token, index}] = p;
}

FakeHostScope::FakeHostScope() {
    // The globals are set before the provider is installed, so every fake already has a host; only
    // one scope may be live, since destroying any scope clears both globals.
    gFake = &host;
    gScope = this;
    vexaSetProvider(provide);
    racSetSleepFunction(recordSleep);
    // Resets these library globals to the values they start from, so one test's changes do not
    // reach the next.
    g_IpmiRacRSSA = 38;
    ameaPresent = 0;
}

FakeHostScope::~FakeHostScope() {
    // The provider and the sleep hook are removed before the globals are cleared.
    vexaSetProvider(nullptr);
    racSetSleepFunction(nullptr);
    gFake = nullptr;
    gScope = nullptr;
}
