// SEL and SDR access through the record against the scripted host library: listing, bounds,
// cache attachment, the SEL clock, clearing, text conversion and the SDR walk.
#include "fake_host.h"
#include "racipmi_ops.h"
#include "sdr_builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace sdrtest;

namespace {

// Fixture whose host holds five SEL entries and four SDRs. The record's slots are called through
// op, which casts a slot back to the declared type of the function it holds.
class SdrSel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RacIpmiInit(&rec, nullptr), 0u);
        // Indexes start from 0 in the host cache; SEL entries carry their position in byte 0.
        for (u8 i = 0; i < 5; ++i) {
            // All five carry the same event data, one second apart; byte 0 is then overwritten
            // with the position, so the test can tell which entry came back.
            Bytes e = selRecord(951782400u + i, 0x01, 0x01, 0x01, false, 0x09);
            e[0] = i;
            fake.host.sels.push_back(e);
        }
        Sensor cpu;
        cpu.number = 0x01;
        cpu.name = "CPU Temp";
        Sensor fan;
        fan.number = 0x40;
        fan.sensorType = 0x04;
        fan.eventType = 0x0B;
        fan.entityId = 0x1D;
        fan.name = "Fan Redund";
        // One full and one compact sensor record, plus FRU locators for entities 0x1D and 0x07.
        // The fan's entity 0x1D is the one whose "Fan Tray" locator the description test relies
        // on.
        fake.host.sdrs = {fullSensor(cpu, 1), compactSensor(fan, 1, 2), fruLocator(0x1D, 1, "Fan Tray", 3),
                          fruLocator(0x07, 1, "System Board", 4)};
        for (auto& s : fake.host.sdrs) s.resize(64, 0);  // the host pads every SDR to 64 bytes
    }
    void TearDown() override {
        RacIpmiUninit(&rec);
        EXPECT_EQ(fake.host.outstanding, 0) << "a host buffer was not freed";
    }
    // Reinterprets a stored RacIpmiOp as a pointer to function type F, so each call is checked
    // against that function's parameter types.
    template <class F> F* op(RacIpmiOp slot) { return reinterpret_cast<F*>(slot); }
    // These helpers go through the record's slots, so they test the slot wiring as well as the
    // functions.
    unsigned sel(u16 index, u8* out, u16* next) { return op<decltype(getSel)>(rec.getSel)(&rec, index, out, next); }
    unsigned sdr(u16 index, u8* out, u16* next) { return op<decltype(getSdr)>(rec.getSdr)(&rec, index, out, next); }

    FakeHostScope fake;
    RacIpmi rec{};
};

// The host numbers its entries as IPMI record IDs (0 and 1 the first entry, k the k-th), so
// a listing from the first ID to FFFFh passes indexes 0 to the count and meets the first
// entry twice.
TEST_F(SdrSel, SelListingFromTheFirstIdFollowsNextUntilFFFF) {
    // 0xAAAA shows whether getFirstSelRecordID wrote its output.
    u16 id = 0xAAAA, count = 0;
    ASSERT_EQ(op<decltype(getFirstSelRecordID)>(rec.getFirstSelRecordID)(&rec, &id), 0u);
    ASSERT_EQ(op<decltype(getNumbOfSelEntries)>(rec.getNumbOfSelEntries)(&rec, &count), 0u);
    EXPECT_EQ(count, 5u);
    std::vector<int> seen;
    // guard ends the loop after ten steps if next never reaches FFFFh.
    for (int guard = 0; id != 0xFFFF && guard < 10; ++guard) {
        u8 entry[16];
        u16 next = 0;
        ASSERT_EQ(sel(id, entry, &next), 0u) << "index " << id;
        // Indexes 0 and 1 both map to the first entry, and index k to entry k-1, so listing 0 to 5
        // returns positions 0, 0, 1, 2, 3, 4.
        EXPECT_EQ(0, std::memcmp(entry, fake.host.sels[id == 0 ? 0 : id - 1].data(), 16)) << "index " << id;
        seen.push_back(entry[0]);
        id = next;
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(fake.host.selIndexes, (std::vector<u32>{0, 1, 2, 3, 4, 5})) << "indexes reach the host unchanged";
    EXPECT_EQ(fake.host.selAttachCalls, 1) << "attached once while the flag is set";
}

// With five entries, index 5 is the last valid one and yields next FFFFh; index 4 yields next 5.
TEST_F(SdrSel, SelIndexEqualToTheCountEndsTheListingAndOneAboveIsRefused) {
    u8 entry[16];
    u16 next = 0;
    ASSERT_EQ(sel(5, entry, &next), 0u);
    EXPECT_EQ(next, 0xFFFF);
    EXPECT_EQ(entry[0], 4) << "the fifth entry";
    ASSERT_EQ(sel(4, entry, &next), 0u);
    EXPECT_EQ(next, 5u);
    EXPECT_EQ(entry[0], 3);

    // Above the count: invalid input, and the host is not asked.
    const int calls = fake.host.selByIndexCalls;
    next = 0x1234;
    EXPECT_EQ(sel(6, entry, &next), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(sel(0xFFFF, entry, &next), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(fake.host.selByIndexCalls, calls);
    EXPECT_EQ(next, 0x1234) << "next untouched on failure";
}

// With zero entries, index 0 is still in range and reaches the host, which fails. Index 1 exceeds
// the count and is refused before any host call; SDRs behave the same.
TEST_F(SdrSel, EmptyLogHasNoEntryAtIndexZero) {
    fake.host.sels.clear();
    u8 entry[16];
    u16 next = 0;
    EXPECT_EQ(sel(0, entry, &next), RACIPMI_CMD_FAILED) << "the host has no entry to give";
    EXPECT_EQ(sel(1, entry, &next), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(fake.host.selIndexes, (std::vector<u32>{0}));
    fake.host.sdrs.clear();
    u8 record[64];
    EXPECT_EQ(sdr(0, record, &next), RACIPMI_CMD_FAILED);
    EXPECT_EQ(sdr(1, record, &next), RACIPMI_INVALID_INPUT_PARAM);
}

// Index 3 gives the third record, as with SEL. Walking from 0 to the count with next = index + 1
// meets the first record twice and every other record once.
TEST_F(SdrSel, SdrListingOverZeroToTheCountMeetsEveryRecord) {
    u16 count = 0, first = 0xAAAA, next = 0;
    ASSERT_EQ(op<decltype(getNumbOfSdrEntries)>(rec.getNumbOfSdrEntries)(&rec, &count), 0u);
    EXPECT_EQ(count, 4u);
    ASSERT_EQ(op<decltype(getFirstSdrRecordNum)>(rec.getFirstSdrRecordNum)(&rec, &first), 0u);
    EXPECT_EQ(first, 0u);
    u8 record[64];
    ASSERT_EQ(sdr(3, record, &next), 0u);
    EXPECT_EQ(next, 4u);
    EXPECT_EQ(0, std::memcmp(record, fake.host.sdrs[2].data(), 64)) << "index 3 is the third record";

    std::vector<size_t> met;
    for (u16 index = first; index <= count; index = next) {
        ASSERT_EQ(sdr(index, record, &next), 0u) << "index " << index;
        EXPECT_EQ(next, index + 1);
        for (size_t i = 0; i < fake.host.sdrs.size(); ++i)
            if (std::memcmp(record, fake.host.sdrs[i].data(), 64) == 0) met.push_back(i);
    }
    EXPECT_EQ(met, (std::vector<size_t>{0, 0, 1, 2, 3}));
    const int calls = fake.host.sdrByIndexCalls;
    // Index 5 is above the count of 4 and is refused without a host call; the cache was attached
    // only once in the whole test.
    EXPECT_EQ(sdr(5, record, &next), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(fake.host.sdrByIndexCalls, calls) << "no host call above the count";
    EXPECT_EQ(fake.host.sdrAttachCalls, 1);
}

// Each null handle or output pointer returns 4 before any host call, so the counters summed below
// stay at 0.
TEST_F(SdrSel, NullArgumentsGiveFourWithoutAHostCall) {
    u8 buf[64];
    u16 v = 0;
    u32 t = 0;
    char text[64];
    EXPECT_EQ(getNumbOfSdrEntries(&rec, nullptr), 4u);
    EXPECT_EQ(getNumbOfSelEntries(nullptr, &v), 4u);
    EXPECT_EQ(getFirstSdrRecordNum(&rec, nullptr), 4u);
    EXPECT_EQ(getFirstSelRecordID(nullptr, &v), 4u);
    EXPECT_EQ(getSdr(&rec, 0, nullptr, &v), 4u);
    EXPECT_EQ(getSdr(&rec, 0, buf, nullptr), 4u);
    EXPECT_EQ(getSel(nullptr, 0, buf, &v), 4u);
    EXPECT_EQ(getSel(&rec, 0, buf, nullptr), 4u);
    EXPECT_EQ(getSelTime(&rec, nullptr), 4u);
    EXPECT_EQ(getSelTime(nullptr, &t), 4u);
    EXPECT_EQ(clearSel(nullptr), 4u);
    u8 sev = 0;
    EXPECT_EQ(convertSelToString(&rec, fake.host.sels[0].data(), text, sizeof text, nullptr, 32, &sev), 4u);
    EXPECT_EQ(convertSelToString(&rec, nullptr, text, sizeof text, text, 32, &sev), 4u);
    EXPECT_EQ(convertSelToString(&rec, fake.host.sels[0].data(), text, sizeof text, text, 32, nullptr), 4u);
    EXPECT_EQ(attachSdrCache(nullptr), 4u);
    EXPECT_EQ(detachSelCache(nullptr), 4u);
    EXPECT_EQ(fake.host.sdrAttachCalls + fake.host.selAttachCalls + fake.host.handleListCalls +
                  fake.host.selTimeCalls + fake.host.clearCalls,
              0) << "no host call for bad arguments (the decoder never ran)";
}

// clearSel sends operation 0xAA and detaches the SEL cache, so the next count attaches again and
// sees the emptied log.
TEST_F(SdrSel, ClearSelDetachesSoTheNextCountAttachesAfresh) {
    u16 count = 0;
    ASSERT_EQ(getNumbOfSelEntries(&rec, &count), 0u);
    ASSERT_EQ(op<decltype(clearSel)>(rec.clearSel)(&rec), 0u);
    EXPECT_EQ(fake.host.clearOperation, 0xAA);
    EXPECT_EQ(fake.host.selDetachCalls, 1);
    ASSERT_EQ(getNumbOfSelEntries(&rec, &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(fake.host.selAttachCalls, 2);

    // A failed status or an erase still in progress: 11, no retry, the cache stays attached.
    fake.host.clearStatus = 0x10C3;
    EXPECT_EQ(clearSel(&rec), RACIPMI_CMD_FAILED);
    // Only one more call than the successful clear, so the failed status was not retried.
    EXPECT_EQ(fake.host.clearCalls, 2);
    fake.host.clearStatus = 0;
    fake.host.clearProgress = 1;
    EXPECT_EQ(clearSel(&rec), RACIPMI_CMD_FAILED);
    // Neither failure detached the cache; the detach count is still the one from the successful
    // clear.
    EXPECT_EQ(fake.host.selDetachCalls, 1);
}

// The host's time value comes back unchanged in t; two time-outs cost three calls and two 1000
// waits.
TEST_F(SdrSel, SelTimeIsLittleEndianSecondsAndRetriedOnTimeOut) {
    fake.host.selTime = 0x47DBDC5A;
    fake.host.selTimeTimeouts = 2;
    u32 t = 0;
    ASSERT_EQ(op<decltype(getSelTime)>(rec.getSelTime)(&rec, &t), 0u);
    EXPECT_EQ(t, 0x47DBDC5Au);
    EXPECT_EQ(fake.host.selTimeCalls, 3);
    EXPECT_EQ(fake.sleeps, (std::vector<u32>{1000, 1000}));

    fake.host.selTimeCalls = 0;
    // Ten time-outs still stop at four attempts, and a status that is not a time-out fails at
    // once.
    fake.host.selTimeTimeouts = 10;
    EXPECT_EQ(getSelTime(&rec, &t), RACIPMI_CMD_FAILED);
    EXPECT_EQ(fake.host.selTimeCalls, 4) << "four attempts in all";
    fake.host.selTimeTimeouts = 0;
    fake.host.selTimeStatus = 0x10D5;
    EXPECT_EQ(getSelTime(&rec, &t), RACIPMI_CMD_FAILED);
}

// A failed attach leaves count untouched and is not remembered, so the next call attaches again
// and succeeds.
TEST_F(SdrSel, CacheAttachFailureIsReportedAndRetriedNextTime) {
    fake.host.sdrAttachStatus = 0x10FF;
    u16 count = 0xAAAA;
    EXPECT_EQ(getNumbOfSdrEntries(&rec, &count), RACIPMI_CMD_FAILED);
    EXPECT_EQ(count, 0xAAAA);
    fake.host.sdrAttachStatus = 0;
    EXPECT_EQ(getNumbOfSdrEntries(&rec, &count), 0u);
    EXPECT_EQ(fake.host.sdrAttachCalls, 2);
}

// The sensor named in the event is found by walking the SDRs, and the date text comes from the
// event time; this event's severity is 4.
TEST_F(SdrSel, ConvertSelToStringFindsTheSensorThroughTheLibraryWalk) {
    char desc[256], date[32];
    u8 sev = 0;
    auto convert = op<decltype(convertSelToString)>(rec.convertSelToString);
    ASSERT_EQ(convert(&rec, fake.host.sels[0].data(), desc, sizeof desc, date, sizeof date, &sev), 0u);
    EXPECT_STREQ(desc, "CPU Temp: Temperature sensor, failure event");
    EXPECT_STREQ(date, "20000229000000.000000");
    EXPECT_EQ(sev, 4);

    // The fan sensor's entity has a FRU locator: its name leads the description.
    Bytes fanEvent = selRecord(951782400u, 0x04, 0x40, 0x0B, false, 0x01);
    ASSERT_EQ(convert(&rec, fanEvent.data(), desc, sizeof desc, date, sizeof date, &sev), 0u);
    EXPECT_STREQ(desc, "Fan Tray Fan Redund: Fan Redundancy sensor for Fan Tray, redundancy lost was asserted");

    // A 20-byte description buffer cannot hold the fan text, so the conversion fails with the
    // SEL-to-text status.
    EXPECT_EQ(convert(&rec, fanEvent.data(), desc, 20, date, sizeof date, &sev), RACIPMI_SEL_TO_TEXT_FAILED);
}

// getFirstSDR and getNextSDR hand out pointers into the host's own record buffers in repository
// order, then null; g_sdrIndexSel ends at 4.
TEST_F(SdrSel, SdrWalkVisitsEveryHandleOnceAndEndsAfterTheLast) {
    std::vector<const u8*> seen;
    for (const u8* r = getFirstSDR(nullptr); r != nullptr && seen.size() < 10; r = getNextSDR(r, nullptr))
        seen.push_back(r);
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], fake.host.sdrs[i].data());
    EXPECT_EQ(g_sdrIndexSel, 4u);
    EXPECT_EQ(getNextSDR(nullptr, nullptr), nullptr) << "stays ended";

    // A failed handle list, or an empty repository, makes both calls return null.
    fake.host.handleListFails = true;
    EXPECT_EQ(getFirstSDR(nullptr), nullptr);
    EXPECT_EQ(getNextSDR(nullptr, nullptr), nullptr);
    fake.host.handleListFails = false;
    fake.host.sdrs.clear();
    EXPECT_EQ(getFirstSDR(nullptr), nullptr) << "an empty repository";
}

// Uninit detaches each attached cache once. Afterwards the walk has no instance, but the decoder
// called directly still describes the event without a sensor name.
TEST_F(SdrSel, UninitDetachesBothCachesAndEndsTheWalk) {
    u16 count = 0;
    ASSERT_EQ(getNumbOfSdrEntries(&rec, &count), 0u);
    ASSERT_EQ(getNumbOfSelEntries(&rec, &count), 0u);
    RacIpmiUninit(&rec);
    EXPECT_EQ(fake.host.sdrDetachCalls, 1);
    EXPECT_EQ(fake.host.selDetachCalls, 1);
    EXPECT_EQ(getFirstSDR(nullptr), nullptr) << "no instance to walk";
    char desc[64], date[32];
    u8 sev = 0;
    EXPECT_EQ(CSLFSELEntryToStr(fake.host.sels[0].data(), 0, date, sizeof date, desc, sizeof desc, &sev, nullptr), 0u);
    EXPECT_STREQ(desc, "System Software event: failure event");
}

} // namespace

namespace {

// The component mask is widened first because another test may have narrowed it; the level and
// timestamps are restored after capture.
TEST_F(SdrSel, TraceLinesNameTheModuleAndTheFailure) {
    TraceLogSetComponent(0xFFFFFFFFu);  // earlier tests may have switched tracing off
    TraceLogSetLevel(TRACELOG_LEVEL_ERROR | TRACELOG_LEVEL_DEBUG);
    TraceLogSetTarget(TRACELOG_TARGET_STDOUT);
    TraceLogEnableTimestamps(0);
    ::testing::internal::CaptureStdout();
    u16 count = 0;
    getNumbOfSelEntries(&rec, &count);
    char desc[8], date[32];
    u8 sev = 0;
    // An 8-byte description buffer makes the conversion fail, which produces error lines from both
    // sdr_sel and the decoder's module.
    convertSelToString(&rec, fake.host.sels[0].data(), desc, sizeof desc, date, sizeof date, &sev);
    const std::string out = ::testing::internal::GetCapturedStdout();
    TraceLogSetLevel(0);
    TraceLogEnableTimestamps(1);
    EXPECT_NE(out.find("DEBUG: sdr_sel ["), std::string::npos) << out;
    EXPECT_NE(out.find("\n****************************************\ngetNumbOfSelEntries:\n\n"), std::string::npos);
    EXPECT_NE(out.find("]: \nNumber Of SEL Entries: 0x05\n\n"), std::string::npos);
    EXPECT_NE(out.find("ERROR: sdr_sel ["), std::string::npos);
    EXPECT_NE(out.find("]: CSLFSELEntryToStr failed\n"), std::string::npos);
    EXPECT_NE(out.find("ERROR: cmnslf ["), std::string::npos) << "the decoder says why";
    EXPECT_NE(out.find("RacIpmi::convertSelToString Return Code: 14 -- Raw SEL data to text conversion failed"),
              std::string::npos);
}

} // namespace
