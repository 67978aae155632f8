// The LAN, PET/PEF, serial, SOL, user, session, chassis and SDR/SEL operations against
// arbitrary controller replies: the first byte picks the operation, the rest answers every host
// call (a status choice, then the bytes), in buffers of exactly the length the host library
// promises for that call. The trace is on, so its dumps read the replies too. No operation may
// read or write past a buffer nor leave a host buffer allocated.
#include "racipmi_ops.h"
#include "ctlcfgapi_fuzz_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace fuzzhost;

// Takes one input byte as the answer to a host call. Past the end it yields 0, so calls still get
// an answer after the input runs out.
u8 next() { return gAt < gSize ? gData[gAt++] : 0; }

// Allocates a reply of exactly n bytes (malloc gets at least 1), fills it from the input and
// counts it in gOutstanding, which must be back to zero at the end of each run.
u8* hand(size_t n) {
    u8* p = static_cast<u8*>(std::malloc(n ? n : 1));
    for (size_t i = 0; i < n; ++i) p[i] = next();
    ++gOutstanding;
    return p;
}

// A status for the next host call: mostly success, sometimes a time-out or a completion code.
u32 status() {
    // Turns one byte into a status. A byte divisible by 17 gives a time-out, one divisible by 13
    // gives completion code C1, and any other gives success. For example, 0 gives a time-out, 26
    // gives the completion code and 5 gives success. Once the input is used up, every call times
    // out.
    const u8 k = next();
    if (k % 17 == 0) return VEXA_STATUS_TIMEOUT;
    if (k % 13 == 0) return VEXA_STATUS_CC_BASE + 0xC1;
    return 0;
}

// The status is drawn first; a failing call returns null and allocates nothing.
u8* reply(u32* st, size_t n) {
    *st = status();
    return *st == 0 ? hand(n) : nullptr;
}

// Each fake ignores its request arguments; only the reply size depends on the call.
u8* channelInfo(u8, u8, u32* st, s32) { return reply(st, 9); }
u8* channelAccess(u8, u8, u8, u32* st, s32) { return reply(st, 2); }
// Operation 1 answers with one byte; any other operation answers with len bytes.
u8* securityKeys(u8, u8 op, u8, const u8*, u8 len, u32* st, s32) { return reply(st, op == 1 ? 1 : len); }
// Calls that take a length answer with exactly the requested number of bytes.
u8* channelParameter(u8, u8, u8, u8, u8, u32* st, u8 len, s32) { return reply(st, len); }
u8* pefParameter(u8, u8, u8, u8, u32* st, u8 len, s32) { return reply(st, len); }
u8* pefCapabilities(u8, u32* st, s32) { return reply(st, 3); }
u8* sessionInfo(u8, u8, u8, const u8*, u32* st, u8 len, s32) { return reply(st, len); }
u8* userName(u8, u8, u32* st, s32) { return reply(st, 16); }
u8* userAccess(u8, u8, u8, u32* st, s32) { return reply(st, 4); }
u8* payloadAccess(u8, u8, u32* st, s32) { return reply(st, 4); }
u8* fourBytes(u8, u32* st, s32) { return reply(st, 4); }
u8* watchdog(u8, u32* st, s32) { return reply(st, 8); }
u8* deviceId(u8, u8, u32* st, s32) { return reply(st, 15); }
u8* sensor(u8, u8, u8, u32* st, s32) { return reply(st, 4); }

u8* sysInfo(u8, u8, u8, u8, u8, u8 len, u32* st, s32) { return reply(st, len); }
u8* sixteenBytes(u8, u32* st, s32) { return reply(st, 16); }
// The first reply byte is a count, reduced modulo count + 1 so it never exceeds the request. With
// count 10 and a byte of 200, the count becomes 200 % 11 = 2.
u8* extendedRead(u8, u8, u8, u8, const u8*, u8, u8, u8, u16, u8 count, u32* st, s32) {
    u8* p = reply(st, 1u + count);
    if (p) p[0] = static_cast<u8>(p[0] % (count + 1u)); // never more than asked for
    return p;
}
// The second byte gives the area length in 8-byte units; 0 gives just the 2 header bytes. With
// p[1] = 3 the area is 24 bytes, and bytes 2 to 23 come from the input.
u8* fru(u8, u8, u8, u8, u8, u32* st, s32) {
    u8* p = reply(st, 2);
    if (p == nullptr) return nullptr;
    const size_t n = p[1] * 8u < 2 ? 2 : p[1] * 8u; // the area's own length
    // realloc keeps the two header bytes already drawn; the rest is filled after.
    u8* area = static_cast<u8*>(std::realloc(p, n));
    for (size_t i = 2; i < n; ++i) area[i] = next();
    return area;
}

u32 setChannelAccess(u8, u8, u8, u8, s32) { return status(); }
u32 setSysInfo(u8, u8, u8, const u8*, s32) { return status(); }
// Reports the whole total as written, so only the status varies.
u32 extendedWrite(u8, u8, u8, u8, const u8*, u8, u8, u8, u16, u16 total, u16* written, u8, const u8*, s32) {
    *written = total;
    return status();
}
u32 control(u8, u8, s32) { return status(); }
u32 setUserName(u8, u8, const u8*, s32) { return status(); }
u32 setUserPassword(u8, u8, u8, u8, const u8*, s32) { return status(); }
u32 setUserAccess(u8, u8, u8, u8, s32) { return status(); }
u32 setPayloadAccess(u8, u8, const u8*, s32) { return status(); }
u32 ipmiVersion() { return 0x51; }
u32 resetToDefault(u8, s32) { return status(); }
u32 setSelTime(u8, u32, s32) { return status(); }
u32 setChannelParameter(u8, u8, u8, const u8*, u8, s32) { return status(); }
u32 setPef(u8, u8, const u8*, u8, s32) { return status(); }
// The alert status byte is drawn before the call's status.
u32 alert(u8, u8, u8, u8* alertStatus, s32) {
    *alertStatus = next();
    return status();
}
u32 slaveAddress() { return 0x20; }

// The host's caches: entry counts, copies of 64-byte SDRs and 16-byte SEL entries, the handle
// list (a count, then that many handles) and records that stay in the cache.
u32 cacheStatus() { return status(); }
// Counts from 0 to 7 keep cache walks short.
u32 numEntries() { return next() % 8; }
// A byte divisible by 5 gives no record, and so does an input that has run out.
u8* sdrByIndex(u32) { return next() % 5 == 0 ? nullptr : hand(64); }
u8* selByIndex(u32) { return next() % 5 == 0 ? nullptr : hand(16); }
// The count n (0 to 5) overwrites the first 4 bytes in native byte order; the 2n handle bytes
// after it come from the input.
u8* handleList() {
    if (next() % 7 == 0) return nullptr;
    const u32 n = next() % 6;
    u8* p = hand(4 + 2 * n);
    std::memcpy(p, &n, 4);
    return p;
}
// Records that stay in the cache live in static storage, outside hand, so they are neither counted
// nor freed.
u8 gCachedSdr[64];
// Refills the same 64 bytes each time, so an earlier pointer also sees the new contents.
u8* cachedSdr(u16) {
    if (next() % 6 == 0) return nullptr;
    for (u8& b : gCachedSdr) b = next();
    return gCachedSdr;
}
u32 clearSelEntries(u8, u8* progress) {
    *progress = next() % 2;
    return status();
}

// One fake serves several slots when the signatures match; for example, the LAN, serial, SOL and
// OEM SOL parameter slots share channelParameter.
void fill(VexaEntryTable& t) {
    t.fpHSTIPMGetChannelInfo = channelInfo;
    t.fpHSTIPMGetChannelAccessInfo = channelAccess;
    t.fpHSTIPMSetChannelAccessInfo = setChannelAccess;
    t.fpHSTIPMSetChannelSecurityKeys = securityKeys;
    t.fpHSTIPMGetLANConfigurationParameter = channelParameter;
    t.fpHSTIPMSetLANConfigurationParameter = setChannelParameter;
    t.fpHSTIPMGetSerialConfigurationParameter = channelParameter;
    t.fpHSTIPMSetSerialConfigurationParameter = setChannelParameter;
    t.fpHSTIPMGetSOLConfigurationParameter = channelParameter;
    t.fpHSTIPMSetSOLConfigurationParameter = setChannelParameter;
    t.fpHSTIPMGetOEMSOLConfigurationParameter = channelParameter;
    t.fpHSTIPMSetOEMSOLConfigurationParameter = setChannelParameter;
    t.fpHSTIPMGetPEFConfiguration = pefParameter;
    t.fpHSTIPMSetPEFConfiguration = setPef;
    t.fpHSTIPMGetPEFCapabilities = pefCapabilities;
    t.fpHSTIPMAlertImmediate = alert;
    t.fpHSTIPMGetBMCSlaveAddress = slaveAddress;
    t.fpHSTIPMGetSensorReading = sensor;
    t.fpHSTIPMGetDeviceID = deviceId;
    t.fpHSTIPMGetChassisStatus = fourBytes;
    t.fpHSTIPMGetWatchdogTimer = watchdog;
    t.fpHSTIPMGetSessionInfo = sessionInfo;
    t.fpHSTIPMGetUserName = userName;
    t.fpHSTIPMGetUserAccessInfo = userAccess;
    t.fpHSTIPMGetUserPayloadAccessData = payloadAccess;
    t.fpHSTIPMSDRCacheAttach = cacheStatus;
    t.fpHSTIPMSDRCacheDetach = cacheStatus;
    t.fpHSTIPMSELCacheAttach = cacheStatus;
    t.fpHSTIPMSELCacheDetach = cacheStatus;
    t.fpHSTIPMGetNumSDREntries = numEntries;
    t.fpHSTIPMGetNumSELEntries = numEntries;
    t.fpHSTIPMGetSDRByIndex = sdrByIndex;
    t.fpHSTIPMGetSELEntryByIndex = selByIndex;
    t.fpHSTIPMGetSDRHandleList = handleList;
    t.fpHSTIPMGetSDR = cachedSdr;
    t.fpHSTIPMGetSELTime = fourBytes;
    t.fpHSTIPMClearSEL = clearSelEntries;
    t.fpHSTIPMGetSystemInfoParameter = sysInfo;
    t.fpHSTIPMSetSystemInfoParameter = setSysInfo;
    t.fpHSTIPMGetRACExtendedConfigParameter = extendedRead;
    t.fpHSTIPMSetRACExtendedConfigParameter = extendedWrite;
    t.fpHSTIPMReadFRUData = fru;
    t.fpHSTIPMChassisControl = control;
    t.fpHSTIPMSetUserName = setUserName;
    t.fpHSTIPMSetUserPassword = setUserPassword;
    t.fpHSTIPMSetUserAccessInfo = setUserAccess;
    t.fpHSTIPMSetUserPayloadAccessData = setPayloadAccess;
    t.fpHSTIPMGetIPMIVersion = ipmiVersion;
    t.fpHSTIPMGetSystemGUID = sixteenBytes;
    t.fpHSTIPMResetToDefaultConfig = resetToDefault;
    t.fpHSTIPMSetSELTime = setSelTime;
    t.fpHSTIPMIFreeGeneric = release;
    // The real table is complete (loading fails otherwise): so is this one.
    void* const* slot = reinterpret_cast<void* const*>(&t.fpHSTIPMGetChannelInfo);
    // Reads the table as consecutive pointer-sized slots from its first member. It aborts if any
    // of the first sizeof t / sizeof(void*) - 1 slots is null, so a slot with no fake here stops
    // the run.
    for (size_t i = 0; i < sizeof t / sizeof(void*) - 1; ++i)
        if (slot[i] == nullptr) std::abort();
}

// Output buffers of exactly the documented sizes, so ASan sees any overrun.
template <size_t N> struct Out {
    u8* p = static_cast<u8*>(std::malloc(N));
    // Freed when the operation's lambda returns, after the call has written into it.
    ~Out() { std::free(p); }
    // The same buffer for the operations that take char*.
    char* c() { return reinterpret_cast<char*>(p); }
};

using Op = std::function<void(RacIpmi*, u8)>;

// Built once. The first input byte picks an entry modulo its size, so reordering or adding entries
// changes which operation a saved input runs.
const std::vector<Op>& operations() {
    static const std::vector<Op> ops = {
        // LAN channel and NIC
        [](RacIpmi* r, u8) { u32 v; getLanChanState(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getLanChanPrivLimit(r, &v); },
        [](RacIpmi* r, u8) { Out<4> o; getNicIpAddr(r, o.p); },
        [](RacIpmi* r, u8) { Out<4> o; getNicSubnetMask(r, o.p); },
        [](RacIpmi* r, u8) { Out<4> o; getNicGateway(r, o.p); },
        [](RacIpmi* r, u8) { Out<6> o; getNicMacAddr(r, o.p); },
        [](RacIpmi* r, u8) { u32 v; getNicUseDhcpState(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getNicVlanState(r, &v); },
        [](RacIpmi* r, u8) { u16 v; getNicVlanID(r, &v); },
        [](RacIpmi* r, u8) { u8 v; getNicVlanPriority(r, &v); },
        [](RacIpmi* r, u8 a) { Out<20> o; getChanSecurityKey(r, a, o.p); },
        // PET and PEF
        [](RacIpmi* r, u8) { u32 v; getPetState(r, &v); },
        [](RacIpmi* r, u8 a) { u32 v; getPefTblEntryState(r, a, &v); },
        [](RacIpmi* r, u8 a) { Out<20> o; getPefTblEntry(r, a, o.p); },
        [](RacIpmi* r, u8 a) { u32 v; getPefTblEntryAction(r, a, &v); },
        [](RacIpmi* r, u8 a) { u32 v; getPefAlertPolicyTblEntryState(r, a, &v); },
        [](RacIpmi* r, u8) { Out<19> o; getLanPetCommunityName(r, o.p); },
        [](RacIpmi* r, u8 a) { u32 v; getPetAlertDest(r, a, &v); },
        [](RacIpmi* r, u8 a) { Out<256> o; getPetIpv6AlertDest(r, a, o.c()); },
        [](RacIpmi* r, u8 a) { initiatePetAlertImmed(r, a, a); },
        // Serial
        [](RacIpmi* r, u8) { u32 v; getSerialChanPrivLimit(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSerialEchoCtrlState(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSerialHandshakeState(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSerialLineEditState(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSerialDelBkspState(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSerialBaudRate(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSerialFlowCtrl(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSerialConnectMode(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSerialInputNewLineSeq(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSerialNewLineSeq(r, &v); },
        // SOL
        [](RacIpmi* r, u8) { u32 v; getSolState(r, &v); },
        [](RacIpmi* r, u8) { u8 v; getSolAccumInterval(r, &v); },
        [](RacIpmi* r, u8) { u8 v; getSolSendThld(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSolBaudRate(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getSolMinReqPriv(r, &v); },
        // Users and sessions
        [](RacIpmi* r, u8 a) { Out<17> o; getUsername(r, a, o.c()); },
        [](RacIpmi* r, u8 a) { u32 v; getUserState(r, a, &v); },
        [](RacIpmi* r, u8 a) { u32 v; getUserIpmiLanPriv(r, a, &v); },
        [](RacIpmi* r, u8 a) { u32 v; getUserIpmiSerialPriv(r, a, &v); },
        [](RacIpmi* r, u8 a) { u32 v; getUserIpmiLanState(r, a, &v); },
        [](RacIpmi* r, u8 a) { u32 v; getUserIpmiSolState(r, a, &v); },
        [](RacIpmi* r, u8) { u32 v; getMaxActiveSessions(r, &v); },
        [](RacIpmi* r, u8) { u32 v; getNumbActiveSessions(r, &v); },
        // Device, chassis, watchdog
        [](RacIpmi* r, u8) { RacBmcInfo* i = static_cast<RacBmcInfo*>(std::malloc(sizeof(RacBmcInfo))); getBmcInfo(r, i); std::free(i); },
        [](RacIpmi* r, u8) { u32 v; getChassisStatus(r, &v); },
        [](RacIpmi* r, u8) { u32 a, b; getWatchdogTimer(r, &a, &b); },
        // SDR and SEL through the host's caches, and the walk the SEL decoder uses
        [](RacIpmi* r, u8) { u16 v; getNumbOfSdrEntries(r, &v); },
        [](RacIpmi* r, u8) { u16 v; getFirstSdrRecordNum(r, &v); },
        [](RacIpmi* r, u8 a) { Out<64> o; u16 n; getSdr(r, a % 10, o.p, &n); },
        [](RacIpmi* r, u8) { u32 v; getSelTime(r, &v); },
        [](RacIpmi* r, u8) { u16 v; getNumbOfSelEntries(r, &v); },
        [](RacIpmi* r, u8) { u16 v; getFirstSelRecordID(r, &v); },
        [](RacIpmi* r, u8 a) { Out<16> o; u16 n; getSel(r, a % 10, o.p, &n); },
        [](RacIpmi* r, u8) { clearSel(r); },
        [](RacIpmi* r, u8) {
            // The SDR walk takes no record and reads the global private data, so the global is set
            // to this record's data for the walk and cleared afterwards.
            g_pPrivateData = r->pPrivateData;
            int guard = 0;
            // At most 16 records, so the fake replies cannot make the walk endless.
            for (const u8* sdr = getFirstSDR(nullptr); sdr != nullptr && guard < 16; sdr = getNextSDR(sdr, nullptr), ++guard) {
                volatile u8 sink = 0;
                // The volatile sink forces all 64 bytes of each record to be read, so ASan checks
                // its full length.
                for (size_t i = 0; i < 64; ++i) sink = sink + sdr[i];
            }
            g_pPrivateData = nullptr;
        },
    };
    return ops;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The trace's dumps read the replies as well; what they print is of no interest.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two header bytes are needed: the operation selector and its argument.
    if (size < 2) return 0;
    // Waits inside the library then cost no time.
    racSetSleepFunction(noSleep);
    // With both levels on, the trace code also reads every reply; its output goes to /dev/null
    // (see LLVMFuzzerInitialize).
    TraceLogSetLevel(TRACELOG_LEVEL_ERROR | TRACELOG_LEVEL_DEBUG);
    TraceLogSetTarget(TRACELOG_TARGET_STDOUT);
    // A fresh entry table each run: zeroed, then filled by fill.
    VexaEntryTable t{};
    fill(t);
    // calloc leaves every private-data field except pVexa zero.
    RacIpmiPrivateData* pd = static_cast<RacIpmiPrivateData*>(std::calloc(1, sizeof(RacIpmiPrivateData)));
    pd->pVexa = &t;
    RacIpmi rec{};
    rec.pPrivateData = pd;
    // The input after the two header bytes answers the host calls.
    begin(data + 2, size - 2);

    const std::vector<Op>& ops = operations();
    // For example, data[0] = 5 runs the sixth operation with data[1] as its argument.
    ops[data[0] % ops.size()](&rec, data[1]);

    // Both caches are detached first; then any host buffer still allocated aborts the run.
    detachSdrCache(pd);
    detachSelCache(pd);
    if (gOutstanding != 0) std::abort();
    std::free(pd);
    return 0;
}
