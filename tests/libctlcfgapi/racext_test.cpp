// The extended configuration command: chunked reads, the capacity check, writes and their
// status mapping, time-out retries counted on an injected clock; the status probe.
#include "fake_host.h"
#include "racipmi_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Fixture for the extended-configuration tests: each test gets a freshly initialised record whose
// private data pd is the handle the get and set calls take, and each test ends by checking that
// the host has no buffer still allocated.
class ExtCfg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RacIpmiInit(&r, nullptr), 0u);
        pd = r.pPrivateData;
        // The read log is emptied here so every expected list of (offset, length) reads below
        // starts from this test's first call.
        fake.host.extReads.clear();
    }
    void TearDown() override {
        RacIpmiUninit(&r);
        // outstanding counts host buffers handed out and not yet returned; uninitialising first
        // lets any buffer the record holds be returned before the count is checked.
        EXPECT_EQ(fake.host.outstanding, 0) << "a host buffer was not freed";
    }
    // Byte i is i*3+1 modulo 256, so the sequence runs 1, 4, 7 and so on, and index 85 gives 0.
    // Because 3 is odd, no value repeats within 256 bytes, so a chunk copied to the wrong offset
    // fails the memcmp.
    static std::vector<u8> pattern(size_t n) {
        std::vector<u8> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i * 3 + 1);
        return v;
    }
    FakeHostScope fake;
    RacIpmi r{};
    RacIpmiPrivateData* pd = nullptr;
    // The capacity the code checks is the argument passed to each call, not this array's size.
    u8 dest[600] = {};
    // 0xFFFF is not a length any test here expects, so the checks show whether the call wrote the
    // length, including the 0 written on failure.
    u16 len = 0xFFFF;
};

// With no data, only the 5-byte header is read, at offset 0.
TEST_F(ExtCfg, EmptyParameterReadsOnlyTheHeader) {
    fake.host.setParam(7, 0, {});
    EXPECT_EQ(getRacExtCfgParam(pd, 7, 0, sizeof dest, &len, dest), 0u);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(fake.host.extReads, (std::vector<std::pair<u16, u8>>{{0, 5}}));
}

// Offsets count the header: 5 header bytes plus 40 data bytes end at 45. They are read as 16 bytes
// at 5, 16 at 21 and the remaining 8 at 37.
TEST_F(ExtCfg, FortyBytesTakeAHeaderAndThreeChunks) {
    std::vector<u8> data = pattern(40);
    fake.host.setParam(9, 2, data);
    EXPECT_EQ(getRacExtCfgParam(pd, 9, 2, 40, &len, dest), 0u);
    EXPECT_EQ(len, 40);
    EXPECT_EQ(std::memcmp(dest, data.data(), 40), 0);
    EXPECT_EQ(fake.host.extReads, (std::vector<std::pair<u16, u8>>{{0, 5}, {5, 16}, {21, 16}, {37, 8}}));
}

// The header alone shows 41 bytes against a capacity of 40, so the call stops after that single
// read and reports length 0.
TEST_F(ExtCfg, DataBeyondTheCapacityIsRefusedBeforeAnyChunk) {
    fake.host.setParam(9, 0, pattern(41));
    EXPECT_EQ(getRacExtCfgParam(pd, 9, 0, 40, &len, dest), RACIPMI_BUF_TOO_SMALL);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(fake.host.extReads.size(), 1u);
}

// A chunk reply with no data at offset 21 ends the read after the first chunk. len keeps the 16
// bytes already copied, and three reads were made: the header, then offsets 5 and 21.
TEST_F(ExtCfg, ABadChunkReplyEndsTheReadWithCommandFailed) {
    fake.host.setParam(9, 0, pattern(40));
    fake.host.extZeroChunkAt = 21; // the controller stops sending half way
    EXPECT_EQ(getRacExtCfgParam(pd, 9, 0, 40, &len, dest), RACIPMI_CMD_FAILED);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(fake.host.extReads.size(), 3u);

    fake.host.extZeroChunkAt = -1;
    fake.host.extOverlongAt = 5; // more bytes than asked for must not be copied
    EXPECT_EQ(getRacExtCfgParam(pd, 9, 0, 40, &len, dest), RACIPMI_CMD_FAILED);
    // An over-long first chunk is refused before anything is copied, so the length stays 0.
    EXPECT_EQ(len, 0);
}

TEST_F(ExtCfg, AReplyClaimingMoreThanItHoldsIsRefusedBeforeTheTraceDumpsIt) {
    // The dump of the reply is on: a count byte of 200 in a reply of 17 bytes must not make
    // it read on into whatever follows (here an unreadable page).
    TraceLogSetLevel(TRACELOG_LEVEL_ERROR | TRACELOG_LEVEL_DEBUG);
    TraceLogSetTarget(0x1);
    fake.host.setParam(9, 0, pattern(40));
    // The reply at offset 5 gets a count byte of 200; the message checked below carries both that
    // claim and the 16 bytes asked for.
    fake.host.extClaimAt = 5;
    fake.host.extClaim = 200;
    testing::internal::CaptureStdout();
    EXPECT_EQ(getRacExtCfgParam(pd, 9, 0, 40, &len, dest), RACIPMI_CMD_FAILED);
    const std::string out = testing::internal::GetCapturedStdout();
    // Tracing is switched off again before the checks, so later tests do not dump replies.
    TraceLogSetLevel(0);
    EXPECT_EQ(len, 0);
    EXPECT_NE(out.find("returned 200 bytes for 16 requested"), std::string::npos) << out;
}

TEST_F(ExtCfg, ATotalLengthShorterThanTheHeaderIsRejected) {
    // Raw stored bytes: the first two are the total length, little-endian as in the write test
    // below, so 3 is shorter than the 5-byte header.
    fake.host.ext[{9, 0}] = {3, 0, 1, 0, 0};
    EXPECT_EQ(getRacExtCfgParam(pd, 9, 0, 40, &len, dest), RACIPMI_CMD_FAILED);
}

TEST_F(ExtCfg, ArgumentsAndHostFailures) {
    // The null-handle case still writes 0 to len before refusing; none of the three bad calls
    // reaches the host.
    EXPECT_EQ(getRacExtCfgParam(nullptr, 1, 0, 4, &len, dest), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(getRacExtCfgParam(pd, 1, 0, 4, nullptr, dest), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(getRacExtCfgParam(pd, 1, 0, 4, &len, nullptr), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_TRUE(fake.host.extReads.empty());
    // An unknown token gets a host failure status, which maps to command failed.
    EXPECT_EQ(getRacExtCfgParam(pd, 99, 0, 4, &len, dest), RACIPMI_CMD_FAILED); // 10CBh
}

// The host records each requested sleep instead of waiting, so every 5000 retry wait shows up in
// sleeps.
TEST_F(ExtCfg, ReadTimeoutsRetryFiveSecondsApartWithoutWaiting) {
    fake.host.setParam(9, 0, pattern(3));
    fake.host.extTimeouts = 2;
    EXPECT_EQ(getRacExtCfgParam(pd, 9, 0, 3, &len, dest), 0u);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(fake.sleeps, (std::vector<u32>{5000, 5000}));

    fake.sleeps.clear();
    fake.host.extReads.clear();
    fake.host.extTimeouts = -1; // never answers
    EXPECT_EQ(getRacExtCfgParam(pd, 9, 0, 3, &len, dest), RACIPMI_CMD_FAILED);
    // Endless time-outs stop at 1000 attempts with one wait between each pair of attempts, hence
    // one sleep fewer than reads.
    EXPECT_EQ(fake.host.extReads.size(), 1000u);
    EXPECT_EQ(fake.sleeps.size(), 999u);
}

// The request is the 5-byte header, followed by the data. The header holds the total length 8 (5 +
// 3 data bytes), the byte argument 1 and the mask 0x0105 sent as 05 01.
TEST_F(ExtCfg, WriteSendsHeaderMaskAndData) {
    const u8 data[3] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(setRacExtCfgParam(pd, 12, 3, 1, 0x0105, 3, data), 0u);
    EXPECT_EQ(fake.host.lastSetToken, 12);
    EXPECT_EQ(fake.host.lastSetIndex, 3);
    EXPECT_EQ(fake.host.lastSet, (std::vector<u8>{8, 0, 1, 0x05, 0x01, 0xAA, 0xBB, 0xCC}));
}

// Not-present maps to the absent-or-write-protected status only for tokens 14 and 20. On token 3,
// and for any other status such as 10C1h, the result is command failed.
TEST_F(ExtCfg, WriteStatusMapping) {
    const u8 one = 1;
    fake.host.extSetStatus = VEXA_STATUS_NOT_PRESENT;
    EXPECT_EQ(setRacExtCfgParam(pd, 14, 0, 1, 1, 1, &one), RACIPMI_SD_ABSENT_OR_WP);
    EXPECT_EQ(setRacExtCfgParam(pd, 20, 0, 1, 1, 1, &one), RACIPMI_SD_ABSENT_OR_WP);
    EXPECT_EQ(setRacExtCfgParam(pd, 3, 0, 1, 1, 1, &one), RACIPMI_CMD_FAILED);
    fake.host.extSetStatus = 0x10C1;
    EXPECT_EQ(setRacExtCfgParam(pd, 14, 0, 1, 1, 1, &one), RACIPMI_CMD_FAILED);
    EXPECT_EQ(setRacExtCfgParam(pd, 14, 0, 1, 1, 1, nullptr), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(setRacExtCfgParam(nullptr, 14, 0, 1, 1, 1, &one), RACIPMI_INVALID_INPUT_PARAM);
}

TEST_F(ExtCfg, WriteTimeoutsAreRetried) {
    const u8 one = 1;
    fake.host.extSetTimeouts = 3;
    EXPECT_EQ(setRacExtCfgParam(pd, 20, 0, 1, 1, 1, &one), 0u);
    // Three time-outs and then success give four calls, with a 5000 wait before each retry.
    EXPECT_EQ(fake.host.extSetCalls, 4);
    EXPECT_EQ(fake.sleeps, (std::vector<u32>{5000, 5000, 5000}));
}

TEST_F(ExtCfg, InitStatusIsOneByteOfToken26) {
    fake.host.setParam(26, 0, {0x03});
    u32 v = 0;
    // The status is the single byte stored for token 26, widened to u32.
    EXPECT_EQ(getRacInitStatus(&r, &v), 0u);
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(getRacInitStatus(&r, nullptr), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(getRacInitStatus(nullptr, &v), RACIPMI_INVALID_INPUT_PARAM);
}

TEST_F(ExtCfg, StatusProbeRetriesTimeoutsAndSetsTheType) {
    fake.host.sensorTimeouts = 3;
    fake.host.adapterStatus = 129;
    fake.host.sensorCalls = 0;
    u32 word = 0x100;
    // After three time-outs and a fourth successful sensor read, the word keeps its bit 8 and
    // gains bits 0-3, so 0x100 becomes 0x10F.
    EXPECT_EQ(getRacStatus(&r, &word), 0u);
    EXPECT_EQ(word, 0x10Fu);
    EXPECT_EQ(fake.host.sensorCalls, 4);
    // The probe stores the adapter value in ameaPresent; 129 makes getRacType report 1, and 1
    // makes it report 0.
    EXPECT_EQ(ameaPresent, 129);
    EXPECT_EQ(getRacType(), 1u);
    fake.host.adapterStatus = 1;
    EXPECT_EQ(getRacStatus(&r, &word), 0u);
    EXPECT_EQ(getRacType(), 0u);

    fake.host.sensorTimeouts = 4; // all four attempts time out
    EXPECT_EQ(getRacStatus(&r, &word), RACIPMI_CMD_FAILED);
    EXPECT_EQ(getRacStatus(&r, nullptr), RACIPMI_INVALID_INPUT_PARAM);
    EXPECT_EQ(getRacStatus(nullptr, &word), RACIPMI_INVALID_INPUT_PARAM);
}

} // namespace

namespace {

// Runs without the fixture, sets its own trace level and turns timestamps off, then restores both
// before uninitialising and checking.
TEST(RacExtTrace, LinesCarryModuleAndLineAndTheRequestFields) {
    FakeHostScope fake;
    RacIpmi r{};
    ASSERT_EQ(RacIpmiInit(&r, nullptr), 0u);
    fake.host.setParam(5, 0, {0x41});
    TraceLogSetLevel(TRACELOG_LEVEL_DEBUG | TRACELOG_LEVEL_ERROR);
    TraceLogEnableTimestamps(0);
    u8 b[4];
    u16 n = 0;
    ::testing::internal::CaptureStdout();
    getRacExtCfgParam(r.pPrivateData, 5, 0, 4, &n, b);
    getRacExtCfgParam(r.pPrivateData, 6, 0, 4, &n, b); // not present
    std::string out = ::testing::internal::GetCapturedStdout();
    TraceLogSetLevel(0);
    TraceLogEnableTimestamps(1);
    RacIpmiUninit(&r);
    // Each trace line starts with its level and the module name. The debug block lists the request
    // fields, and the not-present reply for token 6 produces the error line with the
    // completion-code text.
    EXPECT_NE(out.find("DEBUG: racext ["), std::string::npos);
    EXPECT_NE(out.find("\nHSTIPMGetRACExtendedConfigParam:0\nIpmiRacRSSA: 0x20 \nChannel Number: 0x00 \nNetFn/LUn: 0xB8\n"),
              std::string::npos);
    EXPECT_NE(out.find("RacIANA[0]: 0x5A\n"), std::string::npos);
    EXPECT_NE(out.find("Returned data:\n"), std::string::npos);
    EXPECT_NE(out.find("ERROR: racext ["), std::string::npos);
    EXPECT_NE(out.find("HSTIPMGetRACExtendedConfigParam failed with IPMI Completion Code: 0x10CB -- "
                       "Requested Sensor, data, or record not present"),
              std::string::npos);
}

} // namespace
