// The -D/-N trace file of the real program: when it appears, its name, what one run writes
// and that each run starts it afresh.
#include <regex>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// The trace lines without their "yyyy/mm/dd hh:mm:ss_mmm " prefix.
std::vector<std::string> entries(const std::string& text) {
    // Each line of 24 or more characters loses its first 24, the width of the timestamp prefix and
    // its trailing space. A shorter line is kept but tagged SHORT:, so it shows up in a failed
    // comparison instead of vanishing.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.size() >= 24 ? line.substr(24) : "SHORT:" + line);
    return lines;
}

// Each test gets its own temporary folder holding a 512-byte zero-filled floppy.img. Every run
// uses that folder as its working directory, so a default-named trace file lands beside the image.
class RemdiskTraceFile : public ::testing::Test {
protected:
    vtest::TempDir dir;
    std::string img = dir.file("floppy.img");
    void SetUp() override { vtest::writeFile(img, std::string(512, '\0')); }

    // Puts the program path in front as argv[0] and sets the working directory to the test folder.
    // It also points REMDISK_KNOWN_CONTROLLERS at a file from freshKnownControllersFile for every
    // run.
    vtest::RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), REMDISK_BIN);
        vtest::RunOptions options;
        options.cwd = dir.path();
        options.env["REMDISK_KNOWN_CONTROLLERS"] = vtest::freshKnownControllersFile();
        return vtest::run(args, options);
    }
};

// The host "h" does not resolve: the credential request fails and the program ends.
const char* const kNoController = "Error: could not connect to host\n";

} // namespace

TEST_F(RemdiskTraceFile, OnlyDashDCreatesItAndDashNNamesIt) {
    auto r = run({"-N", "named.txt", "-r", "h", "-u", "u", "-f", img});
    EXPECT_EQ(r.out, kNoController);
    EXPECT_FALSE(vtest::fileExists(dir.file("named.txt")));
    EXPECT_FALSE(vtest::fileExists(dir.file("RemdiskApp_Log.txt")));

    run({"-D", "-r", "h", "-u", "u", "-f", img}); // default name, level 1
    EXPECT_TRUE(vtest::fileExists(dir.file("RemdiskApp_Log.txt")));
    // When -N is followed by another option, it does not take that option as a file name: no file
    // called -r is created.
    run({"-D", "2", "-N", "-r", "h", "-u", "u", "-f", img}); // -N without a value: default name
    EXPECT_FALSE(vtest::fileExists(dir.file("-r")));

    r = run({"-D", "1", "-N", "named.txt", "-r", "h", "-u", "u", "-f", img});
    EXPECT_EQ(r.out, kNoController);
    EXPECT_EQ(r.status, 1);
    std::string text = vtest::readFile(dir.file("named.txt"));
    // At level 1 these are the whole trace, in order. The image is opened for reading without a
    // lock and closed again before the credential socket on port 443 is tried.
    std::vector<std::string> expected = {
        "ZTrace::Init: Trace Starting",
        "RemdiskAPP::ValidateCommandLine: called",
        "LinuxVMProvider::openDrive called for " + img + " Write: FALSE Lock: FALSE",
        "LinuxVMProvider::closeDrive called",
        "LinuxVMProvider::~ destructor called",
        "RemdiskAPP:GetCredentials create socket on port 443",
        "RemdiskAPP::Connect const Error: ch = [could not connect to host]",
        "RemdiskAPP::ExitClean: Clean Up And Exit code:[1]",
    };
    EXPECT_EQ(entries(text), expected) << text;
    // Every line must begin with the yyyy/mm/dd hh:mm:ss_mmm timestamp and a space, followed by a
    // non-space character.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}_\d{3} \S)")))
            << line;
}

// The file already holds a line before the first run, and both runs use the same path. Each check
// expects only that run's lines, so every traced run replaces the file rather than appending to
// it.
TEST_F(RemdiskTraceFile, ValidationErrorsAreTracedAndEachRunStartsAfresh) {
    std::string path = dir.file("t.txt");
    vtest::writeFile(path, "an earlier run's lines\n");
    // A validation error: the level-1 entry and the level-0 exit line.
    auto r = run({"-D", "1", "-N", path, "-r", ":x"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> expected = {
        "ZTrace::Init: Trace Starting",
        "RemdiskAPP::ValidateCommandLine: called",
        "RemdiskAPP::ExitClean: Clean Up And Exit code:[1]",
    };
    EXPECT_EQ(entries(vtest::readFile(path)), expected);

    // A second run with the same name replaces the first run's lines.
    r = run({"-D", "9", "-N", path, "-v"});
    EXPECT_EQ(r.status, 0);
    expected = {
        "ZTrace::Init: Trace Starting",
        "RemdiskAPP::ValidateCommandLine: called",
        "RemdiskAPP::ExitClean: Clean Up And Exit code:[0]",
    };
    EXPECT_EQ(entries(vtest::readFile(path)), expected);
}

TEST_F(RemdiskTraceFile, UnwritableOrOddTraceNamesDoNotStopTheProgram) {
    for (std::string name : {std::string("/no/such/folder/t.txt"), std::string(""), dir.path(),
                             std::string(5000, 't'), std::string("\xff\xfe.txt")}) {
        auto r = run({"-D", "3", "-N", name, "-r", "h", "-u", "u", "-f", img});
        EXPECT_EQ(r.out, kNoController) << name.substr(0, 40);
        EXPECT_EQ(r.status, 1) << name.substr(0, 40);
    }
    // Of the names tried, this one with non-ASCII bytes is created in the working folder as given.
    EXPECT_TRUE(vtest::fileExists(dir.file("\xff\xfe.txt")));
}

// A symbolic link to a file in another folder occupies the default trace name, and writing the
// trace must leave that file's contents untouched.
TEST_F(RemdiskTraceFile, ALinkInTheTracesPlaceIsNotFollowedAndANewTraceIsTheOwnersOnly) {
    vtest::TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    vtest::writeFile(victim, "must stay as it is\n");
    ASSERT_EQ(symlink(victim.c_str(), dir.file("RemdiskApp_Log.txt").c_str()), 0);
    auto r = run({"-D", "9", "-r", "h", "-u", "u", "-p", "s3cret", "-f", img});
    EXPECT_EQ(r.out, kNoController);
    EXPECT_EQ(vtest::readFile(victim), "must stay as it is\n");

    // With the link gone, the program creates the trace itself. It must be a regular file with
    // permission bits exactly 0600; the 07777 mask also catches set-id and sticky bits.
    ASSERT_EQ(unlink(dir.file("RemdiskApp_Log.txt").c_str()), 0);
    run({"-D", "9", "-r", "h", "-u", "u", "-p", "s3cret", "-f", img});
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("RemdiskApp_Log.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string text = vtest::readFile(dir.file("RemdiskApp_Log.txt"));
    EXPECT_NE(text.find("Trace Starting"), std::string::npos);
    // The password given with -p must not appear in the trace, even at level 9.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
}
