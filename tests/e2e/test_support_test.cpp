// The process runner underlies every end-to-end test: check it captures output, exit
// status and standard input, and that a hung child is killed instead of hanging the suite.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(TestSupport, RunsProgramsAndCapturesTheirOutput) {
    auto r = vtest::run({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");

    vtest::RunOptions in;
    in.input = "typed\n";
    EXPECT_EQ(vtest::run({"/bin/cat"}, in).out, "typed\n");
}

TEST(TestSupport, KillsAChildThatOutlivesItsLimit) {
    vtest::RunOptions o;
    o.timeoutMs = 300;
    auto r = vtest::run({"/bin/sleep", "30"}, o);
    EXPECT_TRUE(r.timedOut);
}

TEST(TestSupport, WaitsForTheAnnouncedPortAndStopsTheProgramWhenItGoes) {
    pid_t pid = -1;
    {
        vtest::Process server({"/bin/sh", "-c", "echo starting; echo listening on port 4321; exec sleep 30"},
                              vtest::mergedOutput());
        EXPECT_EQ(server.waitForPort("on port ", 5000), 4321);
        EXPECT_EQ(server.port(), 4321);
        pid = server.pid();
        ASSERT_GT(pid, 0);
        EXPECT_EQ(kill(pid, 0), 0);
    }
    // Stopped and reaped at the end of the scope: the id no longer names a process of ours.
    EXPECT_NE(kill(pid, 0), 0);
}

TEST(TestSupport, BackgroundProgramRunsToItsEndOrIsKilledAtTheLimit) {
    vtest::ProcessOptions o = vtest::mergedOutput();
    o.input = "typed\n";
    o.env["VTEST_WORD"] = "word";
    vtest::Process echo({"/bin/sh", "-c", "cat; echo $VTEST_WORD >&2; exit 5"}, o);
    EXPECT_EQ(echo.wait(5000), 5);
    EXPECT_EQ(echo.output(), "typed\nword\n");
    EXPECT_FALSE(echo.timedOut());

    vtest::Process hung({"/bin/sleep", "30"});
    EXPECT_FALSE(hung.waitFor("never", 100));
    EXPECT_EQ(hung.wait(200), -1);
    EXPECT_TRUE(hung.timedOut());
    EXPECT_EQ(hung.exitStatus(), 128 + SIGKILL);
}

TEST(TestSupport, StopEndsAServerWithTermAndReportsItsStatus) {
    vtest::Process server({"/bin/sh", "-c", "trap 'exit 7' TERM; echo port 1; while :; do sleep 0.05; done"});
    ASSERT_EQ(server.waitForPort("port ", 5000), 1);
    EXPECT_EQ(server.stop(), 7);
    EXPECT_EQ(server.pid(), -1);
}
