// The operating-system layer with the real shell and file system: "lxvexa.ini", the change of
// working directory around the install commands, and the sorting of a command's wait status.
#include "test_support.h"
#include "upflash_fixtures.h"

#include "cli/logger.h"
#include "ipmi/driver_os.h"
#include "ipmi/driver_status.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns an empty string if getcwd fails, for example on a path longer than PATH_MAX, so any
// comparison with it then fails.
std::string currentDir() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// Runs the test in a fresh directory and comes back afterwards.
class LinuxTesselTest : public ::testing::Test {
protected:
    // home_ is saved before the chdir so TearDown can return. here_ is the resolved working
    // directory, which is what pwd prints in the install tests.
    void SetUp() override {
        upftest::resetModules();
        home_ = currentDir();
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        here_ = currentDir();
    }
    // Returning to home_ here matters because dir_ is destroyed after TearDown, and the process
    // should not remain inside the directory being removed.
    void TearDown() override {
        EXPECT_EQ(chdir(home_.c_str()), 0);
        upftest::resetModules();
    }
    // DRIVER_INI_FILE is a relative name, so it resolves in dir_, the current directory.
    void writeIni(const std::string& text) { vtest::writeFile(dir_.file(DRIVER_INI_FILE), text); }

    vtest::TempDir dir_;
    std::string home_, here_;
    upftest::ConsoleCapture console_;
};

// Exit codes 40 and 150 share one class, as do 41 and 151. Other exits, a signal and a missing
// program all fall to LAUNCH_OTHER.
TEST_F(LinuxTesselTest, LaunchAppSortsTheCommandsWaitStatus) {
    const struct {
        const char* command;
        int expected;
    } cases[] = {
        {"exit 0", 0},           {"exit 40", LAUNCH_CLASS_40}, {"exit 150", LAUNCH_CLASS_40},
        {"exit 41", LAUNCH_CLASS_41}, {"exit 151", LAUNCH_CLASS_41}, {"exit 1", LAUNCH_OTHER},
        {"exit 42", LAUNCH_OTHER}, {"kill -9 $$", LAUNCH_OTHER},
        {"/no/such/program 2>/dev/null", LAUNCH_OTHER},
    };
    CLinuxTessel os;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        upftest::ConsoleCapture console;
        EXPECT_EQ(os.LaunchApp(c.command), c.expected);
        // Every launch draws the same "Please wait" spinner frame and then blanks it.
        EXPECT_EQ(console.out(), "\r   Please wait... -\r                   \r");
    }
    // Raw wait statuses that the table names as they are.
    for (int raw : {40, 150, 10240, 38400}) EXPECT_EQ(CLinuxTessel::MapLaunchStatus(raw), 2040);
    // The raw status may be either the bare code or the code shifted left by 8: 41 << 8 is 10496
    // and 151 << 8 is 38656.
    for (int raw : {41, 151, 10496, 38656}) EXPECT_EQ(CLinuxTessel::MapLaunchStatus(raw), 2041);
    // 256 is exit 1 shifted, and 10241 is 40 << 8 with a low bit set, so neither matches a class
    // and both give 2049.
    for (int raw : {-1, 1, 256, 10241}) EXPECT_EQ(CLinuxTessel::MapLaunchStatus(raw), 2049);

    // The XML modes silence the logger.
    Logger::LogLevel(-1);
    // Captured after the log level drops to -1, so the spinner must be absent.
    upftest::ConsoleCapture quiet;
    EXPECT_EQ(os.LaunchApp("exit 0"), 0);
    EXPECT_EQ(quiet.out(), "");
}

TEST_F(LinuxTesselTest, ConfigurationNeedsPathInstallAndUninstallCommands) {
    const struct {
        const char* name;
        const char* text; // null: no file
        int expected;
    } cases[] = {
        {"missing", nullptr, DRV_INI_MISSING},
        {"complete", "vexa_path=d\ninstall_command=i\nuninstall_command=u\n", 0},
        {"with check command",
         "vexa_path=d\ninstall_command=i\nuninstall_command=u\ncheckstatus_command=c\n", 0},
        {"no uninstall", "vexa_path=d\ninstall_command=i\ncheckstatus_command=c\n",
         DRV_INI_INCOMPLETE},
        {"no path", "install_command=i\nuninstall_command=u\n", DRV_INI_INCOMPLETE},
        {"keys are case-sensitive", "Vexa_path=d\ninstall_command=i\nuninstall_command=u\n",
         DRV_INI_INCOMPLETE},
        {"empty", "", DRV_INI_INCOMPLETE},
        {"last line without line end", "vexa_path=d\ninstall_command=i\nuninstall_command=u", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, so each case starts without one. In the first case
        // there is nothing to remove.
        unlink(DRIVER_INI_FILE);
        if (c.text) writeIni(c.text);
        CLinuxTessel os;
        // A fresh object per case keeps values from an earlier file out of the result.
        EXPECT_EQ(os.GetConfiguration(), c.expected);
    }
}

TEST_F(LinuxTesselTest, ConfigurationValuesLoseOnlyTheirLineEnd) {
    // CRLF endings, an "=" inside a value, a 300-character value that a later line without a line
    // end replaces, and an empty value.
    writeIni("# comment without equals sign\r\n"
             "vexa_path=/opt/x=y\r\n"
             "install_command=./install.sh -q\n"
             "uninstall_command=./uninstall.sh" + std::string(300, 'z') + "\n"
             "checkstatus_command=\n"
             "uninstall_command=./uninstall.sh");
    CLinuxTessel os;
    ASSERT_EQ(os.GetConfiguration(), 0);
    EXPECT_STREQ(os.VexaPath(), "/opt/x=y"); // split at the first "="
    EXPECT_STREQ(os.InstallCommand(), "./install.sh -q");
    EXPECT_STREQ(os.UninstallCommand(), "./uninstall.sh"); // the later line wins, whole
    // An empty value still counts as present and yields an empty string.
    EXPECT_STREQ(os.CheckstatusCommand(), "");

    std::string key, value;
    // A line without "=" is rejected.
    EXPECT_FALSE(CDriverOS::ParseIniOneLine("no equals\n", &key, &value));
    const std::string longLine = "k=" + std::string(400, 'v');
    EXPECT_TRUE(CDriverOS::ParseIniOneLine(longLine.c_str(), &key, &value));
    EXPECT_EQ(key, "k");
    // The 400-character value is cut to 255 characters.
    EXPECT_EQ(value.size(), 255u);
}

TEST_F(LinuxTesselTest, InstallRunsItsCommandInTheDriverFolderAndComesBack) {
    ASSERT_EQ(mkdir("stack", 0755), 0);
    writeIni("vexa_path=stack\n"
             "install_command=pwd > installed.txt; exit 41\n"
             "uninstall_command=pwd > removed.txt\n");
    CLinuxTessel os;
    // Exit 41 is returned as LAUNCH_CLASS_41, yet the stack still counts as installed.
    EXPECT_EQ(os.Install(), LAUNCH_CLASS_41);
    EXPECT_TRUE(os.Installed());
    EXPECT_EQ(currentDir(), here_);
    // The command ran inside vexa_path, and the process was back in here_ afterwards.
    EXPECT_EQ(vtest::readFile(dir_.file("stack/installed.txt")), here_ + "/stack\n");

    EXPECT_EQ(os.Uninstall(), 0);
    EXPECT_FALSE(os.Installed());
    EXPECT_EQ(currentDir(), here_);
    EXPECT_EQ(vtest::readFile(dir_.file("stack/removed.txt")), here_ + "/stack\n");
}

TEST_F(LinuxTesselTest, InstallFailuresLeaveTheWorkingDirectoryAlone) {
    CLinuxTessel os;
    EXPECT_EQ(os.Install(), DRV_INI_MISSING);
    EXPECT_FALSE(os.Installed());

    writeIni("vexa_path=no/such/folder\ninstall_command=touch ran\nuninstall_command=u\n");
    // The chdir into vexa_path fails before the install command could run, which is why "ran" must
    // not exist.
    EXPECT_EQ(os.Install(), DRV_CHDIR_FAILED);
    EXPECT_FALSE(os.Installed());
    EXPECT_EQ(currentDir(), here_);
    EXPECT_FALSE(vtest::fileExists(dir_.file("ran")));
    EXPECT_EQ(os.ChangeDrive(), DRV_CHDIR_FAILED);
    EXPECT_EQ(currentDir(), here_);

    // Without a configuration there is nothing to uninstall with.
    CLinuxTessel fresh;
    // An object that never read a configuration has no folder to enter, so Uninstall fails at the
    // chdir step.
    EXPECT_EQ(fresh.Uninstall(), DRV_CHDIR_FAILED);
    EXPECT_EQ(currentDir(), here_);
}

TEST_F(LinuxTesselTest, AnIniFileOthersCouldHavePlantedOrChangedIsRefusedAndNothingRuns) {
    ASSERT_EQ(mkdir("stack", 0755), 0);
    const std::string text = "vexa_path=stack\ninstall_command=touch ../ran\nuninstall_command=true\n";
    vtest::writeFile(dir_.file("real.ini"), text);
    chmod(dir_.file("real.ini").c_str(), 0644);
    // Each plant lambda sets up one unsafe lxvexa.ini. An ASSERT inside a lambda fails the test
    // but only leaves the lambda.
    const struct {
        const char* name;
        std::function<void()> plant;
        const char* reason;
    } cases[] = {
        {"symbolic link", [&] { ASSERT_EQ(symlink("real.ini", DRIVER_INI_FILE), 0); }, "it is a symbolic link"},
        {"group-writable", [&] { writeIni(text); chmod(DRIVER_INI_FILE, 0664); }, "it is writable by group or others"},
        {"writable by others", [&] { writeIni(text); chmod(DRIVER_INI_FILE, 0646); }, "it is writable by group or others"},
        {"another user's", [&] {
             writeIni(text);
             chmod(DRIVER_INI_FILE, 0644);
             if (geteuid() == 0) ASSERT_EQ(chown(DRIVER_INI_FILE, 65534, 65534), 0);
         }, geteuid() == 0 ? "it is not owned by root or by the user running upflash" : nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null reason means the case cannot be set up, as with the foreign owner when not root,
        // so it is skipped.
        if (!c.reason) continue;
        unlink(DRIVER_INI_FILE);
        c.plant();
        upftest::ConsoleCapture console;
        CLinuxTessel os;
        // A refused file is reported as DRV_INI_MISSING, and its install command never runs.
        EXPECT_EQ(os.Install(), DRV_INI_MISSING);
        EXPECT_FALSE(vtest::fileExists(dir_.file("ran")));
        EXPECT_EQ(console.err(), std::string("   Refusing lxvexa.ini: ") + c.reason + "\n");
    }
    // The same file as the administrator's own, not writable by others, is used.
    unlink(DRIVER_INI_FILE);
    writeIni(text);
    chmod(DRIVER_INI_FILE, 0644);
    // The file is the same text at 0644, owned by the runner, so Install accepts it and runs the
    // command.
    CLinuxTessel os;
    EXPECT_EQ(os.Install(), 0);
    EXPECT_TRUE(vtest::fileExists(dir_.file("ran")));
}

TEST_F(LinuxTesselTest, CommandsRunWithAFixedSearchPathWhateverTheCallersIs) {
    // A "true" of someone else's, first on the inherited search path, must not run.
    ASSERT_EQ(mkdir("planted", 0755), 0);
    vtest::writeFile(dir_.file("planted/true"), "#!/bin/sh\ntouch " + dir_.file("planted-ran") + "\n");
    chmod(dir_.file("planted/true").c_str(), 0755);
    const char* inherited = getenv("PATH");
    const std::string saved = inherited ? inherited : "";
    // Puts the planted folder first, so a command looked up on the inherited PATH would run the
    // planted "true".
    setenv("PATH", (dir_.file("planted") + ":" + saved).c_str(), 1);
    CLinuxTessel os;
    EXPECT_EQ(os.LaunchApp("true && echo \"$PATH\" > path.txt"), 0);
    // PATH is restored before the checks, so a failing expectation cannot leak the planted PATH
    // into later tests.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(vtest::fileExists(dir_.file("planted-ran")));
    // The command saw the fixed search path, not the caller's.
    EXPECT_EQ(vtest::readFile(dir_.file("path.txt")), "/usr/sbin:/usr/bin:/sbin:/bin\n");
}

TEST_F(LinuxTesselTest, LibrariesAreLoadedByNameWithImmediateBinding) {
    CLinuxTessel os;
    EXPECT_EQ(os.LoadDll("libno-such-library-here.so"), nullptr);
    // A null name is accepted and gives null.
    EXPECT_EQ(os.LoadDll(nullptr), nullptr);
    // A real library is needed to show that a successful load returns a handle usable for symbol
    // lookups.
    void* libc = os.LoadDll("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(os.GetDllProcAddress(libc, "strlen"), nullptr);
    EXPECT_EQ(os.GetDllProcAddress(libc, "NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(os.GetDllProcAddress(nullptr, "strlen"), nullptr);
    os.FreeDll(libc);
    // Freeing a null handle is accepted.
    os.FreeDll(nullptr);
}

} // namespace
