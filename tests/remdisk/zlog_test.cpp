// ZLog line format and bounds, and how ZComponentLog trees forward to their base.
#include <cstdarg>
#include <functional>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/ZComponentLog.h"
#include "foundation/ZLog.h"
#include "test_support.h"

namespace {

// A ZLog writing into a file of a temporary folder.
struct FileLog {
    // Members initialise in declaration order: first the folder, then the path inside it, then the
    // stream opened w+ on that path, and last the log writing to that stream.
    vtest::TempDir dir;
    std::string path = dir.file("log.txt");
    FILE* stream = fopen(path.c_str(), "w+");
    ZLog log{"base", stream};
    // Timestamps are switched off here so that tests can compare exact text; a test that wants
    // them turns them back on.
    FileLog() { log.setShowTimestamp(false); }
    ~FileLog() { fclose(stream); }
    // The stream is flushed before the file is read back, since ZLog writes through a buffered
    // FILE*.
    std::string text() {
        fflush(stream);
        return vtest::readFile(path);
    }
};

} // namespace

// The level given to print does not appear in the output. Each line is the log name, a space, a
// dash, then the formatted text.
TEST(ZLogTest, FormatsNameTextAndOptionalTimestamp) {
    FileLog f;
    f.log.print("plain %i\n", 1);
    f.log.print(ZLog::ERROR, "level %s\n", "ignored");
    EXPECT_EQ(f.text(), "base -plain 1\nbase -level ignored\n");

    FileLog stamped;
    stamped.log.setShowTimestamp(true);
    stamped.log.print("x\n");
    // The timestamp is two one- or two-digit date fields, a four-digit year and an unpadded time,
    // placed before the usual name and text.
    EXPECT_TRUE(std::regex_match(stamped.text(),
                                 std::regex(R"(\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{1,2}:\d{1,2} base -x\n)")))
        << stamped.text();
}

// A log built with a stream has a 1024-byte line buffer. The 5006-character line ("base -" plus
// 5000 y's) comes out as 1023 characters, one fewer than the capacity.
TEST(ZLogTest, CutsEntriesLongerThanItsLineBuffer) {
    FileLog f;
    ASSERT_EQ(f.log.lineCapacity(), 1024u);
    std::string huge(5000, 'y');
    f.log.print("%s", huge.c_str());
    std::string text = f.text();
    EXPECT_EQ(text.size(), 1023u);
    EXPECT_EQ(text.substr(0, 7), "base -y");

    // A log built from a name alone reports a 4096-byte capacity instead.
    ZLog named("n");
    EXPECT_EQ(named.lineCapacity(), 4096u);
}

// The working folder is changed because a ZLog given a null stream writes to debug.log in the
// current folder. The previous folder is restored before the file is checked.
TEST(ZLogTest, NameOnlyLogIsDisabledAndNullStreamOpensDebugLogInTheWorkingFolder) {
    vtest::TempDir dir;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        // A name-only log starts disabled: printing creates no debug.log. Pointing it at a path
        // inside a missing folder returns -1.
        ZLog quiet("quiet");
        quiet.print("dropped\n");
        EXPECT_FALSE(vtest::fileExists(dir.file("debug.log")));
        EXPECT_EQ(quiet.setOutputFile((dir.path() + "/no/such/folder/x").c_str()), -1);

        ZLog fallback("fb", nullptr);
        fallback.setShowTimestamp(false);
        fallback.print("into debug.log\n");
    }
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(vtest::readFile(dir.file("debug.log")), "fb -into debug.log\n");

    // Redirecting a name-only log to a file succeeds but does not enable it. Only lines printed
    // after setEnabled(true) reach out.txt.
    ZLog named("named");
    ASSERT_EQ(named.setOutputFile(dir.file("out.txt").c_str()), 0);
    named.setShowTimestamp(false);
    named.print("still disabled\n");
    named.setEnabled(true);
    named.print("enabled\n");
    EXPECT_EQ(vtest::readFile(dir.file("out.txt")), "named -enabled\n");
}

// With echo on, each line goes to standard output and to the log's file in the same form.
TEST(ZLogTest, EchoesToConsoleWhenAsked) {
    FileLog f;
    f.log.setEchoToConsole(true);
    testing::internal::CaptureStdout();
    f.log.print("both\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "base -both\n");
    EXPECT_EQ(f.text(), "base -both\n");
}

// Component logs drop lines while their tree has no base log. Calling setBaseLog on the root makes
// the base the parent of every descendant, including a grandchild reached through an intermediate
// child.
TEST(ZComponentLogTest, SwallowsLinesUntilAttachedThenForwardsForItsWholeTree) {
    FileLog f;
    ZComponentLog root("root"), child("child"), grandchild("grandchild"), late("late");
    child.addChildLog(grandchild);
    root.addChildLog(child);
    root.logInfo("root before\n");
    grandchild.logError("grandchild before\n");
    EXPECT_EQ(root.getParentLog(), nullptr);

    root.setBaseLog(f.log);
    EXPECT_EQ(grandchild.getParentLog(), &f.log);
    grandchild.logWarning("from %s\n", "grandchild");
    root.addChildLog(late); // a child added after attaching follows at once
    late.logTrace("late\n");
    // A disabled component log drops its own lines even though it stays attached to the base.
    late.setEnabled(false);
    late.print("disabled\n");
    // Only the two lines written while attached and enabled arrive. Each carries the base log's
    // name, not the component's name.
    EXPECT_EQ(f.text(), "base -from grandchild\nbase -late\n");

    // Copy-assignment, done after a child was removed, keeps the source's name and its base log as
    // parent.
    root.removeChildLog(child);
    ZComponentLog copy;
    copy = root;
    EXPECT_EQ(copy.getParentLog(), &f.log);
    EXPECT_EQ(copy.getName(), "root");
}

namespace {
// Calls a ZComponentLog's va_list form the way a component that wraps it would.
void viaVprint(ZComponentLog& log, int level, const char* fmt, ...) {
    // va_start names fmt, the last fixed parameter, and va_end is paired with it after vprint has
    // used the list.
    va_list args;
    va_start(args, fmt);
    log.vprint(level, fmt, args);
    va_end(args);
}
} // namespace

// The base log's name and the caller's arguments travel through separate formatting steps; on
// 32-bit x86 (where va_list is a plain pointer) mixing the two once sent the name to vsnprintf
// as an argument list and crashed every component log line.
TEST(ZComponentLogTest, LinesCarryTheBaseNameAndEveryKindOfArgumentThroughEveryForm) {
    // Each case pairs a label for failure messages with a call through one form of the component
    // log and the text expected after the base name.
    struct Case {
        const char* what;
        std::function<void(ZComponentLog&)> write;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"print", [](ZComponentLog& l) { l.print("socket %s closed\n", "to-bmc"); },
         "socket to-bmc closed\n"},
        {"print level", [](ZComponentLog& l) { l.print(ZLog::ERROR, "%d of %u\n", -3, 7u); }, "-3 of 7\n"},
        {"logInfo", [](ZComponentLog& l) { l.logInfo("%s=%lld\n", "offset", 5LL << 32); },
         "offset=21474836480\n"},
        {"logWarning", [](ZComponentLog& l) { l.logWarning("%.2f %c\n", 1.5, 'x'); }, "1.50 x\n"},
        {"logError", [](ZComponentLog& l) { l.logError("%s %s %i\n", "a", "b", 9); }, "a b 9\n"},
        {"logTrace", [](ZComponentLog& l) { l.logTrace(" pthread_cond_timedwait returned: %i\n", 22); },
         " pthread_cond_timedwait returned: 22\n"},
        {"vprint", [](ZComponentLog& l) { viaVprint(l, ZLog::INFO, "%s|%zu\n", "v", size_t{42}); },
         "v|42\n"},
    };
    // Every case runs both with and without timestamps, on a fresh file log each time, so
    // formatting steps that only timestamped lines take are covered as well.
    for (bool stamped : {false, true}) {
        for (const Case& c : cases) {
            FileLog f;
            f.log.setShowTimestamp(stamped);
            ZComponentLog component("component", f.log);
            c.write(component);
            std::string text = f.text();
            // Searching for "base -" lets one check serve both variants, and at must be exactly 0
            // when timestamps are off.
            std::string::size_type at = text.find("base -");
            ASSERT_NE(at, std::string::npos) << c.what << ": " << text;
            EXPECT_EQ(text.substr(at), "base -" + c.expected) << c.what;
            EXPECT_EQ(at == 0, !stamped) << c.what << ": " << text;
        }
    }
}
