// The Remdisk program before any connection: usage, version, every validation error and the
// probe of each medium, as exact standard output and exit status of the real binary.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Expected on standard error, and only there, whenever a case has -p followed by a value that does
// not start with a dash; every other run must leave standard error empty.
const std::string kDashPWarning =
    "Warning: a password given with -p can be read by other users of this machine (in the process list until "
    "Remdisk hides it, and for the whole run in that of a program that started it, such as sudo or timeout). Give "
    "it in the environment variable REMDISK_PASSWORD instead.\n";

// Ends with a blank line. It follows "Required arguments are missing!" or "Invalid command
// arguments!", both with exit status 0, and also begins kFullUsage.
const std::string kShortUsage =
    "Usage:    -r <Vantro-IP-address>[:<credentials-port>]\n"
    "          -u <Vantro-user-name> [-p <Vantro-user-password>]\n"
    "         [-f {<device-name> or <image-file-name>} and/or\n"
    "          -c {<device-name> or <image-file-name>}]\n"
    "         [-v] [-h] [-D <1-9>] [-N <debug-file-name>]\n"
    "\n";

// Printed for -h; when -v is also given the version line comes first, whatever the order of the
// switches.
const std::string kFullUsage = kShortUsage +
    "Options:\n"
    "-r \t<Vantro-IP-address> is a valid, unique IP address or the Vantro Dynamic\n"
    "\tDomain Naming System(DDNS) name(if supported). If <credentials-port> is\n"
    "\tomitted, port 443 will be used.\n"
    "-u \tVantro user name that will run Virtual Media\n"
    "-p \tPassword for specified Vantro user.\n"
    "\n"
    "-f \t<device-name> is a valid drive letter(for Windows) or valid\n"
    "\tdevice file name, including the mountable file system partition number,\n"
    "\tif applicable(for Linux); and <image-file> is the file name and\n"
    "\tpath of a valid image file.\n"
    "\tFor example, an image file is specified as\n"
    "\t-f c:\\temp\\floppy.img (Windows)\n"
    "\t-f /temp/floppy.img (Linux)\n"
    "\n"
    "\tFor example, a device is specified as:\n"
    "\t-f a:\\ (Windows)\n"
    "\t-f /dev/sdb4  4th partition on device /dev/sdb (Linux)\n"
    "\tThis option should also be used for USB devices or USB Image files.\n"
    "\n"
    "-c \t<device-name> is a valid CD/DVD drive letter(Windows systems) or a\n"
    "\tvalid CD/DVD device file name(Linux systems) and <image-file> is the\n"
    "\tfile name and path of a valid ISO-9660 image file.\n"
    "\n"
    "\tFor example, an image file is specified as:\n"
    "\t-c c:\\temp\\cd_dvd.iso (Windows)\n"
    "\t-c /temp/cd_dvd.iso (Linux)\n"
    "\n"
    "\tFor example, a device file is specified as:\n"
    "\t-c d:\\ (Windows)\n"
    "\t-c /dev/cdrom (Linux)\n"
    "\n"
    "-v\tDisplays the program version.\n"
    "-h\tDisplays this help information.\n"
    "-D\tOptional Debug Level  -N Optional debug file name\n";

// Printed alone for -v, even when a complete command line follows it.
const std::string kVersion = "Vantro Virtual Media Command Line Interface. Version: 1.0.0.15\n";
// Validation passed: the program goes on to the credential request, which fails at once
// for a host name that does not resolve.
const std::string kNoController = "Error: could not connect to host\n";
// Starts with a colon, exactly as printed; expected when -r has no value or is followed by another
// switch.
const std::string kUnhandled = ": Error: Unhandled condition or invalid command line argument.\n";
// Expected for any -D value that is not a whole number from 1 to 9, including empty, negative, raw
// bytes and numbers beyond int. This check comes before help and before every other check.
const std::string kBadLevel = "Error: Invalid Debug Level (1-9)\n";

// One run of the program: name labels failed expectations, out is the exact standard output after
// expand, and status is the exit status.
struct Case {
    const char* name;
    std::vector<std::string> args; // "$IMG", "$ISO" and "$DIR" are replaced by real paths
    std::string out;
    int status;
};

// A temporary folder holding a floppy image and an ISO image, and the program run in it.
class RemdiskProgram : public ::testing::Test {
protected:
    // Must stay declared before img and iso, since their initializers call dir.file.
    vtest::TempDir dir;
    std::string img = dir.file("floppy.img");
    std::string iso = dir.file("cd.iso");

    void SetUp() override {
        // SetUp runs before each test, so both images exist whenever a case names $IMG or $ISO.
        vtest::writeFile(img, std::string(1474560, '\0'));
        vtest::writeFile(iso, std::string(1000000, 'c'));
    }

    // Replaces every occurrence of each placeholder, so "$DIR/disk.IsO" becomes the folder's path
    // followed by "/disk.IsO"; text arrives by value and the caller's string stays unchanged.
    std::string expand(std::string text) const {
        for (auto [key, value] : {std::pair<std::string, std::string>{"$IMG", img},
                                  {"$ISO", iso},
                                  {"$DIR", dir.path()}}) {
            // Each search starts again from the beginning, so two occurrences of the same
            // placeholder are both replaced.
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        }
        return text;
    }

    // Builds argv from the binary and the expanded arguments, then runs it in the temporary folder
    // with a new known-controllers file, so no run sees what an earlier one recorded.
    vtest::RunResult run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{REMDISK_BIN};
        for (const auto& a : args)
            argv.push_back(expand(a));
        vtest::RunOptions options;
        options.cwd = dir.path();
        // 20 s; each case checks timedOut, so a hang fails that case instead of the whole suite.
        options.timeoutMs = 20000;
        options.env["REMDISK_KNOWN_CONTROLLERS"] = vtest::freshKnownControllersFile();
        return vtest::run(argv, options);
    }
};

} // namespace

TEST_F(RemdiskProgram, PrintsExactlyWhatEachCommandLineCalls) {
    // Its folder does not exist, so the image cannot be opened.
    const std::string missingImg = "/no/such/folder/x.img";
    // Usage problems exit with 0 and validation errors with 1. A command line that passes
    // validation ends at kNoController, also with 1. The cases fix the order of the checks: trace
    // level, -r, server name, user, password, medium, then -f before -c.
    const Case cases[] = {
        {"no arguments", {}, "Required arguments are missing!\n\n" + kShortUsage, 0},
        {"no switch at all", {"host", "user"}, "Invalid command arguments!\n\n" + kShortUsage, 0},
        {"digit after dash is a value", {"-5", "-"}, "Invalid command arguments!\n\n" + kShortUsage, 0},
        {"version", {"-v"}, kVersion, 0},
        {"version wins over a full command line", {"-v", "-r", "host", "-u", "u", "-f", "$IMG"}, kVersion, 0},
        {"help", {"-h"}, kFullUsage, 0},
        {"version and help", {"-h", "-v"}, kVersion + kFullUsage, 0},
        {"help with a bad trace level still checks the level first", {"-h", "-D", "0"}, kBadLevel, 1},
        {"no -r", {"-u", "u", "-f", "$IMG"}, "Error: -r option missing from command line\n", 1},
        {"unknown switches only", {"-x", "1"}, "Error: -r option missing from command line\n", 1},
        {"-r without a value", {"-u", "u", "-r"}, kUnhandled, 1},
        {"-r followed by a switch", {"-r", "-u", "u"}, kUnhandled, 1},
        {"-r starting with a colon", {"-r", ":443", "-u", "u", "-f", "$IMG"},
         "Error: Vantro server name required, Ex: -r serverName\n", 1},
        {"first of two -r wins", {"-r", ":1", "-r", "host", "-u", "u", "-f", "$IMG"},
         "Error: Vantro server name required, Ex: -r serverName\n", 1},
        {"no user", {"-r", "host", "-f", "$IMG"}, "Error: Vantro user name required\n", 1},
        {"-u without a value", {"-r", "host", "-u", "-f", "$IMG"}, "Error: Vantro user name required\n", 1},
        {"-p without a value", {"-r", "host", "-u", "u", "-p", "-f", "$IMG"}, "Error: Password is required\n", 1},
        {"no medium", {"-r", "host", "-u", "u", "-p", "pw"}, "Error: -f or -c required in command line!\n", 1},
        {"-f without a value", {"-r", "host", "-u", "u", "-f"},
         "Error: Missing floppy <device-name> or <image-file> in parameter -f\n", 1},
        {"-f names an ISO image", {"-r", "host", "-u", "u", "-f", "$DIR/disk.IsO"},
         "Error: Invalid floppy <image-file> in parameter -f.\n\t.iso not allowed.\n", 1},
        {"-f image that does not exist", {"-r", "host", "-u", "u", "-f", missingImg},
         "Error: Invalid floppy <device-name> or <image-file> in parameter -f\n"
         "       Unable to open Local Device or Image: " + missingImg + "\n", 1},
        {"-f device that does not exist", {"-r", "host", "-u", "u", "-f", "/dev/no-such-disk"},
         "Error: Invalid floppy <device-name> or <image-file> in parameter -f\n"
         "       Unable to open Local Device or Image: /dev/no-such-disk\n", 1},
        {"-c without a value", {"-r", "host", "-u", "u", "-c"},
         "Error: Missing CD/DVD <device-name> or <image-file> in parameter -c\n", 1},
        {"-c names a floppy image", {"-r", "host", "-u", "u", "-c", "$IMG"},
         "Error: Invalid Device Type for parameter -c\n\t.img not allowed.\n", 1},
        {"-c names a .bin image", {"-r", "host", "-u", "u", "-c", "$DIR/boot.Bin"},
         "Error: Invalid Device Type for parameter -c\n\t.img not allowed.\n", 1},
        {"-c image that does not exist", {"-r", "host", "-u", "u", "-c", "/no/such/cd.iso"},
         "Error: Invalid CD/DVD <device-name> or <image-file> in parameter -c\n"
         "       Unable to open Local Device or Image: /no/such/cd.iso.\n", 1},
        {"-f fine, -c missing", {"-r", "host", "-u", "u", "-f", "$IMG", "-c", "/no/cdrom"},
         "Error: Invalid CD/DVD <device-name> or <image-file> in parameter -c\n"
         "       Unable to open Local Device or Image: /no/cdrom.\n", 1},
        {"trace level 0", {"-D", "0", "-r", "host"}, kBadLevel, 1},
        {"trace level 10", {"-D", "10", "-r", "host"}, kBadLevel, 1},
        {"trace level not a number", {"-D", "abc", "-r", "host"}, kBadLevel, 1},
        {"trace level negative", {"-D", "-5", "-r", "host"}, kBadLevel, 1},
        {"trace level beyond int", {"-D", "99999999999999999999", "-r", "host"}, kBadLevel, 1},
        {"trace level empty", {"-D", "", "-r", "host"}, kBadLevel, 1},
        {"floppy image accepted", {"-r", "host", "-u", "u", "-f", "$IMG"}, kNoController, 1},
        {"both media, extra -f value, port and -D without a value",
         {"-r", "host:99", "-u", "u", "-p", "pw", "-f", "$IMG", "extra", "-c", "$ISO", "-D"}, kNoController, 1},
        {"a folder is no medium", {"-r", "h", "-u", "u", "-f", "$DIR"},
         "Error: Invalid floppy <device-name> or <image-file> in parameter -f\n"
         "       Unable to open Local Device or Image: $DIR\n", 1},
        {"device node probed read-only", {"-r", "h", "-u", "u", "-f", "/dev/null"}, kNoController, 1},
        {"unused switches are ignored", {"-r", "h", "-u", "u", "-q", "-Z", "z", "-c", "$ISO"}, kNoController, 1},
    };
    // Each case is a separate run of the program, and each failure message carries the case's
    // name.
    for (const Case& c : cases) {
        auto r = run(c.args);
        EXPECT_FALSE(r.timedOut) << c.name;
        // The expected text is expanded too, so "$DIR" in the folder case matches the real path
        // the program prints.
        EXPECT_EQ(r.out, expand(c.out)) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        // A password on the command line is warned about, whatever else happens.
        bool dashPValue = false;
        // i + 1 < size needs a following argument, so a trailing -p counts as no value. {"-p",
        // "-f"} gives false and {"-p", "pw"} gives true; an empty value reads as '\0' and counts
        // as a value.
        for (size_t i = 0; i + 1 < c.args.size(); ++i)
            dashPValue |= c.args[i] == "-p" && c.args[i + 1][0] != '-';
        EXPECT_EQ(r.err, dashPValue ? kDashPWarning : "") << c.name;
    }
}

// Arguments that are very long, not UTF-8, or contain format directives must be printed back
// unchanged. Closed standard streams and thousands of arguments must not disturb the run.
TEST_F(RemdiskProgram, OverlongAndNonUtf8ArgumentsGetClearMessages) {
    const std::string longName(6000, 'h');
    const std::string longPath = "/" + std::string(5000, 'p') + ".img";
    // Not valid UTF-8, but it still ends in .img, which the -c check refuses.
    const std::string binary = "\xff\xfe\xc3\x28/\x80.img";
    // Expected in the output literally, directives and all.
    const std::string formatLike = "/no/such/%s%n%x.img";
    const Case cases[] = {
        {"long server name and user", {"-r", longName + ":1", "-u", longName, "-p", longName, "-f", "$IMG"}, kNoController, 1},
        {"long image path", {"-r", "h", "-u", "u", "-f", longPath},
         "Error: Invalid floppy <device-name> or <image-file> in parameter -f\n"
         "       Unable to open Local Device or Image: " + longPath + "\n", 1},
        {"long trace level", {"-D", std::string(5000, '9'), "-r", "h"}, kBadLevel, 1},
        {"long unknown switch", {"-" + longName, "-r", ":x"}, "Error: Vantro server name required, Ex: -r serverName\n", 1},
        {"bytes that are not UTF-8 in the path", {"-r", "h", "-u", "\xff", "-c", binary},
         "Error: Invalid Device Type for parameter -c\n\t.img not allowed.\n", 1},
        {"bytes that are not UTF-8 in a device path", {"-r", "\xfe\xff", "-u", "\xc3", "-f", "/dev/\xff\xfe"},
         "Error: Invalid floppy <device-name> or <image-file> in parameter -f\n"
         "       Unable to open Local Device or Image: /dev/\xff\xfe\n", 1},
        {"trace level of raw bytes", {"-D", "\xff\xfe", "-r", "h"}, kBadLevel, 1},
        {"format directives are printed, not obeyed", {"-r", "h", "-u", "u", "-f", formatLike},
         "Error: Invalid floppy <device-name> or <image-file> in parameter -f\n"
         "       Unable to open Local Device or Image: " + formatLike + "\n", 1},
    };
    for (const Case& c : cases) {
        auto r = run(c.args);
        EXPECT_FALSE(r.timedOut) << c.name;
        // kNoController is compared as it stands; every other expected text goes through expand.
        EXPECT_EQ(r.out, c.out == kNoController ? kNoController : expand(c.out)) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }

    // Started with standard input or output closed, no descriptor the program opens may
    // take their place: neither the probe's handle (0 counts as invalid) nor its internal
    // pipes (console text written into them).
    for (const char* closing : {"<&-", ">&-", "<&- >&-"}) {
        // The -N trace file is read after the run, because with standard output closed the trace
        // is the only evidence.
        std::string trace = dir.file("closed.txt");
        // Through exec the binary inherits the descriptors the shell closed: "$0" becomes the
        // binary, "$@" the arguments after it, and the closing redirections come last.
        auto r = vtest::run(vtest::withOwnKnownControllers({"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") +
                             closing, REMDISK_BIN, "-D", "1", "-N", trace, "-r", "h", "-u", "u", "-f", img}));
        EXPECT_EQ(r.status, 1) << closing;
        std::string text = vtest::readFile(trace);
        // Neither a handled signal nor an unclean end may appear in the trace.
        EXPECT_EQ(text.find("SignalHandler"), std::string::npos) << closing << "\n" << text;
        EXPECT_NE(text.find("RemdiskAPP::ExitClean: Clean Up And Exit code:[1]"), std::string::npos)
            << closing << "\n" << text;
        // Only with standard input closed is there a standard output to compare.
        if (std::string(closing) == "<&-") {
            EXPECT_EQ(r.out, kNoController);
        }
    }

    // Thousands of arguments.
    std::vector<std::string> many{"-r", "h", "-u", "u", "-f", "$IMG"};
    // Adds 1500 unknown switches, "-s0", "-s2" and so on, each followed by "value"; all are
    // ignored.
    for (int i = 0; i < 3000; ++i)
        many.push_back(i % 2 ? "value" : "-s" + std::to_string(i));
    // run expands $IMG here as well.
    auto r = run(many);
    EXPECT_EQ(r.out, kNoController);
    EXPECT_EQ(r.status, 1);
}
