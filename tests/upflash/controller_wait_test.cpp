// Waiting for the controller after its reset, on a test clock: when the version queries come,
// how far apart they are (also when one query spends seconds in the transport's retries), and
// the short waiting times that query every second.
#include "ipmi_fakes.h"
#include "upflash_fixtures.h"

#include "cli/config_file.h"
#include "cli/result_codes.h"
#include "ipmi/ipmi_driver.h"
#include "update/controller_wait.h"
#include "update/update_clock.h"

#include <gtest/gtest.h>

namespace {

using upftest::fakeHost;

time_t fakeNow = 0;
time_t fake_clock() { return fakeNow; }
void fake_sleep(unsigned int ms) { fakeNow += static_cast<time_t>(ms / 1000); }

class ControllerWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        upftest::resetModules();
        upftest::resetFakeHost();
        ASSERT_EQ(upftest::openFakeDriver(), 0);
        set_update_clock(&fake_clock, &fake_sleep);
        fakeNow = 0;
        // Three attempts per query: the first and two retries.
        gConfig.ipmiCommandRetryTimes = 2;
    }
    void TearDown() override {
        set_update_clock(nullptr, nullptr);
        driver_destructor();
        upftest::resetModules();
    }

    upftest::ConsoleCapture console;
    upftest::FakeSleep sleep;
};

TEST_F(ControllerWaitTest, QueriesStartAtTheirTimeAndKeepTheirSpacing) {
    const struct {
        const char* name;
        bool rollback;
        int wait;                // "VantroRebootWaitingTime"
        time_t attemptSeconds;   // what one attempt of the query costs (a silent controller)
        time_t answersFrom;      // the controller answers from then on; -1 never
        std::vector<time_t> queries; // when each query started
        int result;
    } cases[] = {
        {"default wait: from 50 s, 7 s apart, up to 90 s", false, 90, 0, -1, {50, 57, 64, 71, 78, 85}, 46},
        {"the controller back at 60 s is met by the query at 64 s", false, 90, 0, 60, {50, 57, 64}, 0},
        {"each query 3 s in retries: 7 s from its end", false, 90, 1, -1, {50, 60, 70, 80, 90}, 46},
        {"rollback with slow queries alike", true, 70, 1, -1, {50, 60, 70}, 46},
        {"8 s: one second short of the wait, then no room", false, 8, 0, -1, {7}, 46},
        {"update, 7 s: every second from 6 s", false, 7, 0, -1, {6, 7}, 46},
        {"rollback, 7 s: not before 7 s after the start", true, 7, 0, -1, {7}, 46},
        {"rollback, 6 s: every second from 5 s", true, 6, 0, -1, {5, 6}, 46},
        {"5 s: every second from 4 s", false, 5, 0, -1, {4, 5}, 46},
        {"1 s: at once, then once more", false, 1, 0, -1, {0, 1}, 46},
        {"0 s: at once", false, 0, 0, -1, {0}, 46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakeNow = 1000000;
        const time_t start = fakeNow;
        gConfig.vantroRebootWaitingTime = static_cast<uint16_t>(c.wait);
        std::vector<time_t> attempts;
        const uint8_t which = c.rollback ? 0 : 1;
        fakeHost().controller = [&](const upftest::SentCommand& s) {
            if (s.netfnLun != 0x20 || s.command != 0x13 || s.data != std::vector<uint8_t>{which})
                return upftest::cc(0xC1);
            const time_t at = fakeNow - start;
            attempts.push_back(at);
            fakeNow += c.attemptSeconds;
            if (c.answersFrom >= 0 && at >= c.answersFrom)
                return upftest::ok({1, 50, 0, 3});
            return upftest::noResponse();
        };
        uint8_t version[4] = {};
        EXPECT_EQ(wait_for_controller(c.rollback ? kRollbackWaitTexts : kUpdateWaitTexts, version), c.result);
        // A failed query is three attempts, an answered one a single attempt.
        std::vector<time_t> queries;
        for (size_t i = 0; i < attempts.size(); i += 3)
            queries.push_back(attempts[i]);
        EXPECT_EQ(queries, c.queries);
        if (c.result == RC_SUCCESS) {
            EXPECT_EQ(std::vector<uint8_t>(version, version + 4), std::vector<uint8_t>({1, 50, 0, 3}));
        }
    }
}

} // namespace
