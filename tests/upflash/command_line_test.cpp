// The upflash program's command line, help, banner, configuration file and result codes, seen
// from outside: output and exit status of the real binary, run in a fresh directory.
#include "test_support.h"
#include "upflash_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The exact banner that every non-quiet, non-XML run prints first, with a newline before and after
// it.
const std::string kBanner = "\n   Vantro Firmware Upgrade Utility Version:  1.3.15.49 \n";
const std::string kNormalList =
    "-d                   Allow downgrade of firmware without asking.\n"
    "-f, -force           Force flash firmware.\n"
    "-h, -help            Show command line options with descriptions.\n"
    "-i, -input=argument  Argument is name of firmware image file to use.\n"
    "-l, -log=argument    Log all messages to file specified by argument.\n"
    "-q, -quiet           Quiet mode. No prompts. Display error messages ONLY.\n"
    "-r, -revision        Display firmware and data file revisions then exit.\n"
    "-version             Display version of this firmware upgrade utility.\n"
    "-b, -rollback        Rollback to standby firmware image.\n"
    "-c, -clear           Clear private storage after firmware update.\n";
const std::string kAdvancedList =
    "-advhelp  Display advanced options help.\n"
    "-xml      Produce inventory output in XML format.\n"
    "-fml      Flash with result in XML format.\n";
const std::string kUsage = "\n   [Usage]\n     upflash -i=E:\\firmimg.v6\n";
// The help text puts the "Valid Options are" heading between the banner and the options. The
// parse-error output (kParseErrorOut) leaves that heading out.
const std::string kHelp = kBanner + "\n   Valid Options are:\n" + kNormalList + kUsage;
// After an option error the final status line is that of code 23, which has no text.
const std::string kParseErrorOut = kBanner + kNormalList + kUsage + "   \n";

// Each run starts in the given directory. A directory that has no upflash.cfg makes a -debugmsg
// run report "Cannot find upflash.cfg" and print the default settings.
vtest::RunResult runUpflash(const vtest::TempDir& dir, std::vector<std::string> args,
                            const std::string& input = "") {
    // The binary's path becomes argv[0], so callers pass only the options.
    args.insert(args.begin(), UPFLASH_BIN);
    vtest::RunOptions opts;
    opts.cwd = dir.path();
    // No host IPMI libraries to be found: the run stops where the driver is opened.
    opts.env["LD_LIBRARY_PATH"] = dir.path();
    opts.input = input;
    // A hung run ends after 20 s and sets timedOut, so it cannot stall the whole suite.
    opts.timeoutMs = 20000;
    return vtest::run(args, opts);
}

// Rebuilds the settings block that -debugmsg prints. The other tests expect the defaults 60, 180,
// 90 and 4 whenever no usable file sets a key.
std::string configLines(int usb, int fw, int reboot, int retries) {
    return "\n   USBDeviceSearchingTime = " + std::to_string(usb) + " seconds\n" +
           "   FwUpdateWaitingTime    = " + std::to_string(fw) + " seconds\n" +
           "   VantroRebootWaitingTime  = " + std::to_string(reboot) + " seconds\n" +
           "   IPMICommandRetryTimes  = " + std::to_string(retries) + "\n";
}

// One rejected command line. text is the result name expected on stderr, and offending is the
// argument expected between the brackets after it.
struct ParseErrorCase {
    std::vector<std::string> args;
    std::string text;
    std::string offending;
};

// Every case expects status 23, the fixed stderr line and the usage output on stdout. The last
// case also shows that an -l given before the bad option creates no log.
TEST(UpflashCommandLine, EachParseErrorNamesItsResultAndTheOffendingArgument) {
    // With "-i=" in front this makes a 303-character argument. The error echoes only its first 255
    // characters.
    const std::string longPath(300, 'p');
    const ParseErrorCase cases[] = {
        {{"-Q"}, "OPTION INVALID", "-Q"},
        {{"-h", "-nosuch"}, "OPTION INVALID", "-nosuch"}, // parsing stops before help is looked at
        {{"-f", "-force"}, "OPTION DUPLICATE", "-force"},
        {{"-force", "-f"}, "OPTION DUPLICATE", "-f"},
        {{"-i=x", "-input=y"}, "OPTION DUPLICATE", "-input=y"},
        {{"-q", "-d", "-quiet"}, "OPTION DUPLICATE", "-quiet"},
        {{"-i="}, "ARGUMENT EMPTY", "-i="},
        {{"-log="}, "ARGUMENT EMPTY", "-log="},
        {{"-i=a;b"}, "ARGUMENT INVALID CHARACTER", "-i=a;b"},
        {{"-i=a=b"}, "ARGUMENT INVALID CHARACTER", "-i=a=b"},
        {{"-l=*.log"}, "ARGUMENT INVALID CHARACTER", "-l=*.log"},
        {{"-i=" + longPath}, "ARGUMENT TOO LONG", ("-i=" + longPath).substr(0, 255)},
        {{"-q=1"}, "ARGUMENT NOT ALLOWED", "-q=1"},
        {{"-version="}, "ARGUMENT NOT ALLOWED", "-version="},
        {{"-i"}, "ARGUMENT REQUIRED", "-i"},
        {{"-f", "-log"}, "ARGUMENT REQUIRED", "-log"},
        {{"-l=run.log", "-x"}, "OPTION INVALID", "-x"}, // not even -l takes effect
    };
    for (const ParseErrorCase& c : cases) {
        // Names the case by its first one or two arguments, so a failure can be matched to its
        // row.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        // A fresh directory per case keeps a run.log from one case out of the next case's check.
        vtest::TempDir dir;
        auto r = runUpflash(dir, c.args);
        EXPECT_EQ(r.status, 23);
        EXPECT_EQ(r.err, "   " + c.text + "   [" + c.offending + "]\n\n");
        EXPECT_EQ(r.out, kParseErrorOut);
        // Proves the log option is never acted on once parsing fails, even when -l comes first.
        EXPECT_FALSE(vtest::fileExists(dir.file("run.log")));
    }
}

// Both XML outputs begin with this declaration line, with no banner before it.
const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

struct RunCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// Help and version exit 0 before the driver is touched. Every other mode reaches the driver load,
// fails there and exits 27. Whichever of -h and -version is given, in any order, -version wins and
// prints only the banner.
TEST(UpflashCommandLine, HelpVersionAndRunModesGiveTheirOutputAndExitStatus) {
    // The -debugmsg trailer for a directory without upflash.cfg: the missing-file note, the
    // default settings, then the final failure line.
    const std::string debugTail = "\n   Cannot find upflash.cfg\n" + configLines(60, 180, 90, 4) +
                                  "   Failed to Load Library\n";
    // Quiet runs print nothing, yet -q with -debugmsg still prints the banner and trailer. -h with
    // -debugmsg prints the settings but no failure line, since help exits before the load.
    const RunCase cases[] = {
        {{"-h"}, 0, kHelp, ""},
        {{"-help", "-q"}, 0, kHelp, ""}, // help comes before the quiet state
        {{"-advhelp"}, 0, kBanner + "   === help normal ===\n" + kNormalList +
                             "   === help advanced ===\n" + kAdvancedList + kUsage, ""},
        {{"-version"}, 0, kBanner, ""},
        {{"-version", "-h"}, 0, kBanner, ""},
        {{"-h", "-version"}, 0, kBanner, ""},
        // Without options the run reaches the host driver, which cannot be loaded here.
        {{}, 27, kBanner + "   Failed to Load Library\n", ""},
        {{"-f", "-i=img.bin", "-c"}, 27, kBanner + "   Failed to Load Library\n", ""},
        {{"-q"}, 27, "", ""},
        {{"-q", "-f", "-d"}, 27, "", ""},
        // The XML modes answer with their document alone.
        {{"-fml"}, 27, std::string(kXmlDeclaration) + "<SVMExecution lang=\"en\">\n   <SPStatus result=\"false\">\n"
                       "      <Message id=\"27\" >Failed to Load Library</Message>\n   </SPStatus>\n</SVMExecution>\n", ""},
        {{"-xml"}, 27, std::string(kXmlDeclaration) + "<SVMInventory lang=\"en\"/>\n", ""},
        {{"-r", "-debugmsg"}, 27, kBanner + debugTail, ""},
        {{"-q", "-debugmsg"}, 27, kBanner + debugTail, ""},
        {{"-h", "-debugmsg"}, 0, kHelp + "\n   Cannot find upflash.cfg\n" + configLines(60, 180, 90, 4), ""},
    };
    for (const RunCase& c : cases) {
        std::string name;
        // Each argument is followed by a space. With no arguments the trace name is empty.
        for (const auto& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        vtest::TempDir dir;
        auto r = runUpflash(dir, c.args);
        // A run that timed out would show killed-process output, so this is checked before the
        // text.
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// Covers the log's first line, a log path that cannot be opened, and quiet mode writing only to
// the log.
TEST(UpflashCommandLine, LogFileStartsWithTheCommandLineAndTakesTheRunsTexts) {
    vtest::TempDir dir;
    auto r = runUpflash(dir, {"-l=run.log", "-h"});
    EXPECT_EQ(r.status, 0);
    const std::string log = vtest::readFile(dir.file("run.log"));
    // The log repeats the command line with a space after each argument, including the last, then
    // every text the console got.
    EXPECT_EQ(log, std::string(UPFLASH_BIN) + " -l=run.log -h \n" + kHelp +
                       "\n   Cannot find upflash.cfg\n" + configLines(60, 180, 90, 4));

    // A log that cannot be created is no option error.
    auto bad = runUpflash(dir, {"-log=no/such/dir/x.log", "-version"});
    // The failed log still lets -version finish with status 0. Only a stderr notice is added.
    EXPECT_EQ(bad.status, 0);
    EXPECT_EQ(bad.err, " Cannot create no/such/dir/x.log \n");
    EXPECT_EQ(bad.out, kBanner);

    // In quiet mode the final line stays off the console but reaches the log.
    auto quiet = runUpflash(dir, {"-q", "-l=q.log"});
    EXPECT_EQ(quiet.status, 27);
    EXPECT_EQ(quiet.out, "");
    const std::string qlog = vtest::readFile(dir.file("q.log"));
    // Only looks for the line, since the log also holds the command line and the settings.
    EXPECT_NE(qlog.find("   Failed to Load Library\n"), std::string::npos);
}

struct ConfigCase {
    const char* name;
    std::string text;
    int usb, fw, reboot, retries;
};

// Each case writes upflash.cfg and runs -version -debugmsg, which prints the parsed settings and
// exits 0 without loading the driver.
TEST(UpflashCommandLine, ConfigurationFileSettingsAndDefaults) {
    // A file well past 64 KiB whose setting sits at its end, and one whose line straddles
    // the 64 KiB mark.
    std::string big;
    while (big.size() < 70000) big += "# padding line to make the file large\n";
    // The newline sits at offset 65530, so the setting line starts at 65531. Its 26 bytes run past
    // offset 65536, the 64 KiB mark.
    std::string straddle(65530, '#');
    straddle += "\nUSBDeviceSearchingTime=17\n";
    // Numeric cases, worked: 260 mod 256 is 4, which matches the default, so 261 (giving 5) is
    // what shows the cut. 70000 - 65536 = 4464, while 65536 wraps to 0 and leaves 180. The NUL
    // case passes length 48 so the string keeps the bytes after the embedded NUL.
    const ConfigCase cases[] = {
        {"empty", "", 60, 180, 90, 4},
        {"zero", "FwUpdateWaitingTime = 0\n", 60, 0, 90, 4},
        {"not a number", "FwUpdateWaitingTime = abc\n", 60, 180, 90, 4},
        {"blanks and a comment", "  # FwUpdateWaitingTime = 5\n", 60, 180, 90, 4},
        {"comment line", "# IPMICommandRetryTimes=1\n", 60, 180, 90, 4},
        {"retries cut to 8 bits", "IPMICommandRetryTimes=260\n", 60, 180, 90, 4},
        {"retries cut to 8 bits, 261", "IPMICommandRetryTimes=261\n", 60, 180, 90, 5},
        {"trailing comment", "USBDeviceSearchingTime=30 # thirty\n", 30, 180, 90, 4},
        {"all four", "USBDeviceSearchingTime=1\nFwUpdateWaitingTime=2\n"
                     "VantroRebootWaitingTime=3\nIPMICommandRetryTimes=0\n", 1, 2, 3, 0},
        {"CRLF line ends", "FwUpdateWaitingTime=0\r\nVantroRebootWaitingTime=5\r\n", 60, 0, 5, 4},
        {"later line wins", "FwUpdateWaitingTime=10\nFwUpdateWaitingTime=20\n", 60, 20, 90, 4},
        {"keys are case-sensitive", "fwupdatewaitingtime=5\n", 60, 180, 90, 4},
        {"key without value", "FwUpdateWaitingTime\nFwUpdateWaitingTime=\n", 60, 180, 90, 4},
        {"cut to 16 bits", "FwUpdateWaitingTime=70000\n", 60, 4464, 90, 4},
        {"16-bit zero is no value", "FwUpdateWaitingTime=65536\n", 60, 180, 90, 4},
        {"tabs separate too", "USBDeviceSearchingTime\t=\t45\n", 45, 180, 90, 4},
        {"no final line end", "VantroRebootWaitingTime=8", 60, 180, 8, 4},
        {"unknown key", "Something=1\n", 60, 180, 90, 4},
        {"over 64 KiB", big + "VantroRebootWaitingTime=7\n", 60, 180, 7, 4},
        {"line across 64 KiB", straddle, 17, 180, 90, 4},
        {"NUL byte ends the line", std::string("FwUpdateWaitingTime\0=5\nUSBDeviceSearchingTime=9\n", 48),
         9, 180, 90, 4},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        vtest::TempDir dir;
        // The file goes into the run's working directory, where the binary looks for it.
        vtest::writeFile(dir.file("upflash.cfg"), c.text);
        auto r = runUpflash(dir, {"-version", "-debugmsg"});
        EXPECT_EQ(r.status, 0);
        // Only stdout is compared, so any refusal notice on stderr would go unnoticed here.
        EXPECT_EQ(r.out, kBanner + configLines(c.usb, c.fw, c.reboot, c.retries));
    }
}

TEST(UpflashCommandLine, ConfigurationThatIsNoRegularFileLeavesTheDefaults) {
    vtest::TempDir dir;
    // A FIFO with no writer would block an ordinary open-and-read, so the timeout check below is
    // what this case rests on.
    ASSERT_EQ(mkfifo(dir.file("upflash.cfg").c_str(), 0600), 0); // must not block the run
    auto r = runUpflash(dir, {"-version", "-debugmsg"});
    EXPECT_FALSE(r.timedOut);
    // The binary reports a read of 0 bytes from a size of 0 and keeps all four defaults.
    EXPECT_EQ(r.out, kBanner + "\n   Reading upflash.cfg error. (readSize=0, filesize=0)\n" +
                         configLines(60, 180, 90, 4));
}

// The file sets FwUpdateWaitingTime to 7, so a used file prints 7 and a refused one prints the
// default 180.
TEST(UpflashCommandLine, AConfigurationOthersCouldHavePlantedOrChangedIsRefused) {
    const std::string text = "FwUpdateWaitingTime=7\n";
    const struct {
        const char* name;
        mode_t mode;
        bool link, foreign;
        const char* reason; // null: the file is used
    } cases[] = {
        {"the administrator's own", 0644, false, false, nullptr},
        {"read-only for everyone", 0444, false, false, nullptr},
        {"symbolic link to a good file", 0644, true, false, "it is a symbolic link"},
        {"group-writable", 0664, false, false, "it is writable by group or others"},
        {"writable by others", 0606, false, false, "it is writable by group or others"},
        {"another user's", 0644, false, true, "it is not owned by root or by the user running upflash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can chown the file away, so the foreign case is skipped for other users.
        if (c.foreign && geteuid() != 0) continue; // only root can give a file away
        vtest::TempDir dir;
        // In the link case the content lives in real.cfg and upflash.cfg is the link, so the
        // refusal can only come from the link itself.
        const std::string real = dir.file(c.link ? "real.cfg" : "upflash.cfg");
        vtest::writeFile(real, text);
        ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
        // Hands the file to a uid and gid other than root's. This runs only when the test is root.
        if (c.foreign) ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
        // The relative target resolves inside the same temporary directory.
        if (c.link) ASSERT_EQ(symlink("real.cfg", dir.file("upflash.cfg").c_str()), 0);
        auto r = runUpflash(dir, {"-version", "-debugmsg"});
        EXPECT_EQ(r.status, 0);
        // A refusal is a stderr line only: the status stays 0 and the defaults are printed.
        if (c.reason) {
            EXPECT_EQ(r.err, std::string("   Refusing upflash.cfg: ") + c.reason + "\n");
            EXPECT_EQ(r.out, kBanner + configLines(60, 180, 90, 4));
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, kBanner + configLines(60, 7, 90, 4));
        }
    }
}

// The log must never be written through a symbolic link or into another user's file. An existing
// log of the runner's own must be emptied and left at mode 0600.
TEST(UpflashCommandLine, TheLogIsNewAndPrivateNeverALinksTargetOrAnotherUsersFile) {
    vtest::TempDir dir, elsewhere;
    const std::string victim = elsewhere.file("victim");
    vtest::writeFile(victim, "must stay as it is\n");
    // The link points into a second directory, so a followed link would change a file outside the
    // run's directory.
    ASSERT_EQ(symlink(victim.c_str(), dir.file("linked.log").c_str()), 0);
    auto r = runUpflash(dir, {"-l=linked.log", "-version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, " Cannot create linked.log \n");
    // The target's text must be untouched, which shows the link was not followed.
    EXPECT_EQ(vtest::readFile(victim), "must stay as it is\n");

    // Chown needs root, so the foreign-owner half runs only as root.
    if (geteuid() == 0) {
        vtest::writeFile(dir.file("theirs.log"), "their text\n");
        ASSERT_EQ(chown(dir.file("theirs.log").c_str(), 65534, 65534), 0);
        r = runUpflash(dir, {"-l=theirs.log", "-version"});
        EXPECT_EQ(r.err, " Cannot create theirs.log \n");
        EXPECT_EQ(vtest::readFile(dir.file("theirs.log")), "their text\n");
    }

    // An earlier run's log of this user is emptied and made private; a new one is private.
    vtest::writeFile(dir.file("mine.log"), "an earlier run\n");
    // Starting at 0644 lets the later 0600 check prove that the run changed the mode.
    chmod(dir.file("mine.log").c_str(), 0644);
    // For new.log the "earlier run" check holds trivially. The mode check is what matters there.
    for (const char* name : {"mine.log", "new.log"}) {
        SCOPED_TRACE(name);
        r = runUpflash(dir, {std::string("-l=") + name, "-version"});
        EXPECT_EQ(r.err, "");
        struct stat st {};
        ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
        // The 07777 mask also keeps the setuid, setgid and sticky bits, so none of them may be
        // set.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(vtest::readFile(dir.file(name)).find("an earlier run"), std::string::npos);
    }
}

// -r prints the image's revision before trying the driver, so the status is still 27. With -r and
// no -i the image is read from firmimg.v6 in the working directory.
TEST(UpflashCommandLine, RevisionReadsTheImageEvenWithoutTheHostDriver) {
    vtest::TempDir dir;
    upftest::ImageFields good;
    good.boardType = "ABCD";
    // The fixture builds a 4096-byte image from the given fields, with a correct CRC unless told
    // otherwise.
    vtest::writeFile(dir.file("firmimg.v6"), upftest::makeImageFile(good, 4096));
    auto r = runUpflash(dir, {"-r"});
    // The driver load still fails after the table is printed.
    EXPECT_EQ(r.status, 27);
    // The image's version next to a current version of 0.0.
    EXPECT_EQ(r.out, kBanner + "   Warning: invalid board type! \n"
                               "   Firmware Version                                      Current   Image     \n"
                               "    Vantro ......................... Firmware Version    0.0       1.40      \n"
                               "                                     Firmware Revision   0         12        \n"
                               "\n   Failed to Load Library\n");

    upftest::ImageFields broken;
    // Asks the fixture for an image whose header CRC does not match.
    broken.correctCrc = false;
    vtest::writeFile(dir.file("bad.bin"), upftest::makeImageFile(broken, 4096));
    auto b = runUpflash(dir, {"-revision", "-i=bad.bin"});
    EXPECT_EQ(b.status, 27);
    // The CRC message starts with a carriage return and goes to stderr.
    EXPECT_EQ(b.err, "\r   invalid head CRC !! \n");
}

} // namespace
