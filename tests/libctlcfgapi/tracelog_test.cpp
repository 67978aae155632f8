// Trace log: filtering by level and target, the exact hex-dump rows, the log-file name rule
// and the timestamp prefix.
#include "ctlcfgapi.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TraceLog : public ::testing::Test {
protected:
    // The trace settings live in the library, not in this fixture, so SetUp fixes each one a test
    // could depend on: every component bit set so the component mask filters nothing, output to
    // stdout, and no timestamp prefix so output can be compared exactly. Each test sets its own
    // level.
    void SetUp() override {
        TraceLogSetLogFile(dir.file("trace.txt").c_str());
        TraceLogSetComponent(0xFFFFFFFFu);
        TraceLogSetTarget(TRACELOG_TARGET_STDOUT);
        TraceLogEnableTimestamps(0);
    }
    // Puts the library-wide settings back to level 0, stdout and timestamps on, so tests that run
    // later in the same process do not inherit a level or target set here.
    void TearDown() override {
        TraceLogSetLevel(0);
        TraceLogSetTarget(TRACELOG_TARGET_STDOUT);
        TraceLogEnableTimestamps(1);
        TraceLogSetLogFile("/tmp/tracelog.txt");
    }
    // Runs f and returns what it wrote to stdout while the capture was active.
    template <class F> std::string stdoutOf(F f) {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }
    // Returns an empty string when the log file was never created, so "nothing written" and "no
    // file" compare the same.
    std::string logFile() {
        return vtest::fileExists(dir.file("trace.txt")) ? vtest::readFile(dir.file("trace.txt")) : "";
    }
    vtest::TempDir dir;
};

// Level 0 silences everything, even with target 3 and a hex dump requested, and TraceLogMessage
// still returns 0.
TEST_F(TraceLog, LevelZeroWritesNothingWhateverElseIsSet) {
    TraceLogSetLevel(0);
    TraceLogSetTarget(3);
    unsigned char b[4] = {1, 2, 3, 4};
    EXPECT_EQ(stdoutOf([&] {
                  EXPECT_EQ(TraceLogMessage(TRACELOG_LEVEL_DEBUG, "x %d\n", 1), 0);
                  TraceHexDump(TRACELOG_LEVEL_DEBUG, "t\n", b, 4);
              }),
              "");
    EXPECT_EQ(logFile(), "");
}

TEST_F(TraceLog, MaskComponentAndTargetAllFilter) {
    // With only the ERROR level set, a DEBUG message is dropped while an ERROR message passes.
    TraceLogSetLevel(TRACELOG_LEVEL_ERROR);
    EXPECT_EQ(stdoutOf([] { TraceLogMessage(TRACELOG_LEVEL_DEBUG, "debug\n"); }), "");
    // The "%d" passed as an argument is printed as it is, not expanded a second time as a format.
    EXPECT_EQ(stdoutOf([] { TraceLogMessage(TRACELOG_LEVEL_ERROR, "error %s\n", "%d"); }),
              "error %d\n");
    // Clearing every component bit drops even an ERROR message.
    TraceLogSetComponent(0);
    EXPECT_EQ(stdoutOf([] { TraceLogMessage(TRACELOG_LEVEL_ERROR, "error\n"); }), "");
}

TEST_F(TraceLog, FileTargetGetsLinesButDumpsStillGoToStdout) {
    TraceLogSetLevel(TRACELOG_LEVEL_DEBUG);
    TraceLogSetTarget(TRACELOG_TARGET_FILE);
    unsigned char b[2] = {0x41, 0x0A};
    std::string out = stdoutOf([&] {
        TraceLogMessage(TRACELOG_LEVEL_DEBUG, "one\n");
        TraceLogMessage(TRACELOG_LEVEL_DEBUG, "two\n");
        TraceHexDump(TRACELOG_LEVEL_DEBUG, "Returned data:\n", b, 2);
    });
    // With the file target the two lines land in the log file and not on stdout, while the hex
    // dump still prints its title on stdout.
    EXPECT_EQ(logFile(), "one\ntwo\n");
    EXPECT_EQ(out.find("one"), std::string::npos);
    EXPECT_NE(out.find("Returned data:\n"), std::string::npos);
}

TEST_F(TraceLog, HexDumpRowsHaveTheFixedLayout) {
    TraceLogSetLevel(TRACELOG_LEVEL_DEBUG);
    // 20 bytes give one full row of 16 and a second row holding 4 bytes, with the rest of that row
    // padded.
    unsigned char b[20];
    for (int i = 0; i < 20; ++i) b[i] = static_cast<unsigned char>(0x30 + i);
    b[0] = 0x41;
    b[1] = 0x0A;
    // 0x0A and 0xFF are not printable and show as '.' in the text column, as row1 and row2 expect.
    b[17] = 0xFF;
    std::string out = stdoutOf([&] { TraceHexDump(TRACELOG_LEVEL_DEBUG, "T:\n", b, 20); });
    char head[128], row1[128], row2[128];
    // The address printed is the buffer's own, cut to 32 bits; the second row's is 16 more.
    uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b));
    std::snprintf(head, sizeof head,
                  "T:\n             Starting Address: 0x%08X   Length: 20(0x14)\n", a);
    std::snprintf(row1, sizeof row1,
                  "   %08X  41 0A 32 33 34 35 36 37-38 39 3A 3B 3C 3D 3E 3F|A.234567-89:;<=>?|\n", a);
    // Missing bytes appear as "__" in the hex part and as blanks in the text part, so the short
    // row keeps the full width.
    std::snprintf(row2, sizeof row2,
                  "   %08X  40 FF 42 43 __ __ __ __-__ __ __ __ __ __ __ __|@.BC    -        |\n",
                  a + 16);
    // The dump ends with one extra empty line after the last row.
    EXPECT_EQ(out, std::string(head) + row1 + row2 + "\n");
    // 76 characters sit between the three leading blanks and the newline: 8 address digits, 2
    // blanks, two groups of 8 bytes (23 characters each) joined by '-', then '|', 8 text
    // characters, '-', 8 more and a closing '|'.
    EXPECT_EQ(std::strlen(row1), 3u + 76u + 1u);
}

TEST_F(TraceLog, DumpNeedsAnAddressAndALength) {
    TraceLogSetLevel(TRACELOG_LEVEL_DEBUG);
    unsigned char b[1] = {0};
    EXPECT_EQ(stdoutOf([&] {
                  // A null address or a zero length prints nothing at all, not even the title.
                  TraceHexDump(TRACELOG_LEVEL_DEBUG, "t", nullptr, 4);
                  TraceHexDump(TRACELOG_LEVEL_DEBUG, "t", b, 0);
              }),
              "");
}

TEST_F(TraceLog, TheLogFileIsTheOwnersOnlyAndNeverALinksTargetOrAnotherUsersFile) {
    TraceLogSetLevel(TRACELOG_LEVEL_DEBUG);
    TraceLogSetTarget(TRACELOG_TARGET_FILE);
    TraceLogMessage(TRACELOG_LEVEL_DEBUG, "first\n");
    struct stat st {};
    // lstat checks the log entry itself rather than anything it might point to; the newly made
    // file has mode 0600 and no other bits.
    ASSERT_EQ(lstat(dir.file("trace.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A link planted in the log's place (in /tmp anyone can): its target is not appended to.
    vtest::TempDir elsewhere;
    vtest::writeFile(elsewhere.file("victim"), "must stay as it is\n");
    // The log is replaced by a link to a file in another folder, and the next message must leave
    // that file as it was.
    ASSERT_EQ(unlink(dir.file("trace.txt").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.file("victim").c_str(), dir.file("trace.txt").c_str()), 0);
    TraceLogMessage(TRACELOG_LEVEL_DEBUG, "through the link\n");
    EXPECT_EQ(vtest::readFile(elsewhere.file("victim")), "must stay as it is\n");

    // Only root can hand the file to another owner (uid 65534 here); a log owned by someone else
    // gets nothing appended.
    if (geteuid() == 0) {
        ASSERT_EQ(unlink(dir.file("trace.txt").c_str()), 0);
        vtest::writeFile(dir.file("trace.txt"), "theirs\n");
        ASSERT_EQ(chown(dir.file("trace.txt").c_str(), 65534, 65534), 0);
        TraceLogMessage(TRACELOG_LEVEL_DEBUG, "into their file\n");
        EXPECT_EQ(logFile(), "theirs\n");
    }
}

TEST_F(TraceLog, ACallersOwnDescriptorNamedThroughProcReceivesTheLines) {
    // A caller that keeps its trace open and removes its name at once.
    const int fd = open(dir.file("private").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(unlink(dir.file("private").c_str()), 0);
    // Unlike the planted link above, a /proc/self/fd name of a descriptor this process holds is
    // accepted, and the line reaches the already unlinked file, read back with pread at offset 0.
    TraceLogSetLogFile(("/proc/self/fd/" + std::to_string(fd)).c_str());
    TraceLogSetLevel(TRACELOG_LEVEL_DEBUG);
    TraceLogSetTarget(TRACELOG_TARGET_FILE);
    TraceLogMessage(TRACELOG_LEVEL_DEBUG, "kept\n");
    char buf[16] = {};
    EXPECT_EQ(pread(fd, buf, sizeof buf - 1, 0), 5);
    EXPECT_STREQ(buf, "kept\n");
    close(fd);
}

TEST_F(TraceLog, OverlongLogFileNameKeepsThePreviousOne) {
    TraceLogSetLevel(TRACELOG_LEVEL_DEBUG);
    TraceLogSetTarget(TRACELOG_TARGET_FILE);
    // A name of 255 characters is refused, and the file set in SetUp stays in use.
    TraceLogSetLogFile(("/tmp/" + std::string(250, 'x')).c_str()); // 255 characters
    TraceLogMessage(TRACELOG_LEVEL_DEBUG, "kept\n");
    EXPECT_EQ(logFile(), "kept\n");
}

TEST_F(TraceLog, TimestampsPrefixEightDigitsAndABlank) {
    TraceLogSetLevel(TRACELOG_LEVEL_DEBUG);
    TraceLogEnableTimestamps(1);
    std::string out = stdoutOf([] { TraceLogMessage(TRACELOG_LEVEL_DEBUG, "DEBUG: m [1]: x\n"); });
    // Only the shape of the prefix is checked, not its value.
    EXPECT_TRUE(std::regex_match(out, std::regex("[0-9]{8} DEBUG: m \\[1\\]: x\n"))) << out;
}

TEST_F(TraceLog, MessageThatDoesNotFitIsDropped) {
    TraceLogSetLevel(TRACELOG_LEVEL_DEBUG);
    std::string big(70000, 'a');
    // A message of 70000 characters is dropped whole rather than cut.
    EXPECT_EQ(stdoutOf([&] { TraceLogMessage(TRACELOG_LEVEL_DEBUG, "%s", big.c_str()); }), "");
}

TEST_F(TraceLog, SettersReturnTheirValue) {
    // Each setter returns the value it was given.
    EXPECT_EQ(TraceLogSetLevel(24), 24u);
    EXPECT_EQ(TraceLogSetTarget(2), 2u);
    EXPECT_EQ(TraceLogSetComponent(7), 7u);
    EXPECT_EQ(TraceLogEnableTimestamps(0), 0u);
}

} // namespace
