// The pelmodd service script with the kernel's part played by a stand-in modprobe over a
// scratch /sys/module: what start loads (and in which order), that stop unloads only what
// start loaded, the SSIF fall-back, and what status and a machine without an interface show.
#include "process.h"
#include "sim_process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kScript = std::string(VANTRO_SOURCE_DIR) + "/hostipmi/service/pelmodd";

// The script's text with each "NAME=..." settings line given the value instead.
std::string withSettings(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& v : values) {
        const size_t at = text.find("\n" + v.first + "=");
        EXPECT_NE(at, std::string::npos) << v.first;
        if (at == std::string::npos) continue;
        const size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at - 1, v.first + "=" + v.second);
    }
    return text;
}

class Pelmodd : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the service loads modules only as root";
        mkdir(sys.c_str(), 0755);
        // modprobe: -n NAME succeeds for the modules offered; NAME loads one (a folder in the
        // scratch /sys/module), except those listed in "refuse"; -r NAME unloads. Loading an
        // interface while ipmi_devintf is loaded makes the device node, as udev would.
        vtest::writeFile(modprobe,
                         "#!/bin/sh\n"
                         "echo \"$*\" >> " + dir.file("modprobe.log") + "\n"
                         "case \"$1\" in\n"
                         "-n) grep -qx \"$2\" " + dir.file("offered") + "; exit $? ;;\n"
                         "-r) rmdir " + sys + "/\"$2\"; exit $? ;;\n"
                         "esac\n"
                         "if grep -qx \"$1\" " + dir.file("refuse") + " 2>/dev/null; then\n"
                         "  echo \"modprobe: ERROR: could not insert '$1': No such device\"; exit 1; fi\n"
                         "mkdir " + sys + "/\"$1\"\n"
                         "case \"$1\" in ipmi_si|ipmi_ssif) [ -d " + sys + "/ipmi_devintf ] && touch " + device + ";; esac\n"
                         "exit 0\n");
        chmod(modprobe.c_str(), 0755);
        vtest::writeFile(dir.file("offered"), "ipmi_msghandler\nipmi_devintf\nipmi_si\nipmi_ssif\n");
    }
    vtest::RunResult pelmodd(const std::string& action) {
        // The shipped script takes nothing from the environment: the test runs a copy of it
        // with its settings pointed at the stand-ins.
        const std::string copy = dir.file("pelmodd");
        if (!vtest::fileExists(copy))
            vtest::writeFile(copy, withSettings(vtest::readFile(kScript), {{"MODPROBE", modprobe},
                                                                           {"SYS_MODULE", sys},
                                                                           {"STATE_DIR", dir.file("run")},
                                                                           {"DEVICES", "\"" + device + " " + dir.file("ipmi/0") + "\""},
                                                                           {"WAIT_SECONDS", "1"}}));
        vtest::RunOptions o;
        o.timeoutMs = 20000;
        return vtest::run({"/bin/sh", copy, action}, o);
    }
    std::string log() { return vtest::fileExists(dir.file("modprobe.log")) ? vtest::readFile(dir.file("modprobe.log")) : ""; }
    bool loaded(const std::string& m) { return access((sys + "/" + m).c_str(), F_OK) == 0; }

    vtest::TempDir dir;
    std::string sys = dir.file("sys-module"), modprobe = dir.file("modprobe"), device = dir.file("ipmi0");
};

TEST_F(Pelmodd, StartLoadsTheDriverAndStopUnloadsWhatItLoaded) {
    mkdir((sys + "/ipmi_msghandler").c_str(), 0755); // already there, used by something else
    auto r = pelmodd("start");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ipmi_msghandler was loaded already"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("IPMI device " + device + " is ready"), std::string::npos) << r.out;
    EXPECT_EQ(log(), "ipmi_devintf\nipmi_si\n");

    r = pelmodd("status");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("ipmi_msghandler: loaded\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ipmi_si: loaded (by pelmodd)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ipmi_ssif: not loaded\n"), std::string::npos) << r.out;

    r = pelmodd("stop");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(log(), "ipmi_devintf\nipmi_si\n-r ipmi_si\n-r ipmi_devintf\n");
    EXPECT_TRUE(loaded("ipmi_msghandler"));
    EXPECT_FALSE(loaded("ipmi_si"));
    r = pelmodd("stop");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("nothing to unload"), std::string::npos);
}

TEST_F(Pelmodd, SmbusInterfaceWhenThereIsNoSystemInterface) {
    vtest::writeFile(dir.file("refuse"), "ipmi_si\n");
    auto r = pelmodd("start");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("cannot load ipmi_si: modprobe: ERROR"), std::string::npos) << r.out;
    EXPECT_TRUE(loaded("ipmi_ssif"));
    pelmodd("stop");
    EXPECT_FALSE(loaded("ipmi_ssif"));
    EXPECT_FALSE(loaded("ipmi_msghandler"));
}

TEST_F(Pelmodd, MachineWithoutAnyInterfaceFailsClearly) {
    vtest::writeFile(dir.file("refuse"), "ipmi_si\n");
    vtest::writeFile(dir.file("offered"), "ipmi_msghandler\nipmi_devintf\nipmi_si\n");
    auto r = pelmodd("start");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ipmi_ssif is not available either"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no IPMI device appeared"), std::string::npos) << r.out;
    r = pelmodd("status");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("IPMI device: none"), std::string::npos) << r.out;
    pelmodd("stop"); // leaves the machine as found
    EXPECT_FALSE(loaded("ipmi_devintf"));
    EXPECT_FALSE(loaded("ipmi_msghandler"));
    EXPECT_EQ(pelmodd("bogus").status, 2);
}

// The shipped script runs as root (from systemd, an init script, or upflash): variables in
// its environment name nothing it runs or writes. Run for real in a private mount namespace
// where /run is empty and modprobe is a stand-in that refuses every module, with every
// variable tests once used planted, and a planted "id" and "mkdir" first on the search path.
TEST(PelmoddShipped, RunsNothingAndWritesNowhereTheEnvironmentNames) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
    const std::string unshare = vtest::findProgram("unshare");
    if (unshare.empty() || vtest::run({unshare, "-m", "true"}).status != 0) GTEST_SKIP() << "no mount namespaces here";
    if (access("/sys/module/ipmi_msghandler", F_OK) == 0) GTEST_SKIP() << "this machine has the IPMI driver loaded";
    vtest::TempDir dir;
    const std::string log = dir.file("ran.log");
    auto tool = [&](const std::string& name, const std::string& body) {
        vtest::writeFile(dir.file(name), "#!/bin/sh\necho \"" + name + " $*\" >> " + log + "\n" + body);
        chmod(dir.file(name).c_str(), 0755);
    };
    tool("planted-modprobe", "exit 0\n");
    mkdir(dir.file("bin").c_str(), 0755);
    tool("bin/id", "echo 0\n");
    tool("bin/mkdir", "exit 0\n");
    tool("system-modprobe", "echo \"modprobe: ERROR: could not insert '$1': No such device\"\nexit 1\n");
    mkdir(dir.file("planted-sys").c_str(), 0755);
    mkdir(dir.file("planted-sys/ipmi_msghandler").c_str(), 0755);

    vtest::RunOptions o;
    o.env["PELMODD_MODPROBE"] = dir.file("planted-modprobe");
    o.env["PELMODD_SYS_MODULE"] = dir.file("planted-sys");
    o.env["PELMODD_STATE_DIR"] = dir.file("planted-state");
    o.env["PELMODD_DEVICES"] = dir.file("planted-device");
    o.env["PELMODD_WAIT_SECONDS"] = "0";
    o.env["PATH"] = dir.file("bin") + ":/usr/sbin:/usr/bin:/sbin:/bin";
    o.timeoutMs = 30000;
    const std::string system = vtest::run({"/bin/sh", "-c", "PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v modprobe"}).out;
    ASSERT_FALSE(system.empty());
    auto r = vtest::run({unshare, "-m", "/bin/sh", "-c",
                         "mount -t tmpfs tmpfs /run && mount --bind \"$0\" \"$1\" && exec /bin/sh \"$2\" start",
                         dir.file("system-modprobe"), system.substr(0, system.size() - 1), kScript},
                        o);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("pelmodd: cannot load ipmi_msghandler: modprobe: ERROR"), std::string::npos) << r.out;
    EXPECT_EQ(vtest::fileExists(log) ? vtest::readFile(log) : "", "system-modprobe ipmi_msghandler\n");
    EXPECT_FALSE(vtest::fileExists(dir.file("planted-state")));
}

TEST(PelmoddShipped, TheUnitConfinesTheService) {
    const std::string unit = vtest::readFile(std::string(VANTRO_SOURCE_DIR) + "/hostipmi/service/pelmodd.service");
    for (const char* line : {"NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes",
                             "PrivateNetwork=yes", "RestrictAddressFamilies=AF_UNIX",
                             "CapabilityBoundingSet=CAP_SYS_MODULE", "RuntimeDirectory=pelmodd"})
        EXPECT_NE(unit.find(std::string("\n") + line + "\n"), std::string::npos) << line;
    const std::string analyze = vtest::findProgram("systemd-analyze");
    const std::string unshare = vtest::findProgram("unshare");
    if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed";
    if (geteuid() != 0 || unshare.empty() || vtest::run({unshare, "-m", "true"}).status != 0)
        GTEST_SKIP() << "needs a mount namespace to install the script where ExecStart looks";
    // In a private mount namespace the script stands where ExecStart looks for it; verify
    // reads the unit as shipped and names every key it does not know or cannot apply.
    vtest::TempDir dir;
    vtest::writeFile(dir.file("pelmodd.service"), unit);
    auto r = vtest::run({unshare, "-m", "/bin/sh", "-c",
                         "mount -t tmpfs tmpfs /usr/sbin && cp \"$0\" /usr/sbin/pelmodd && chmod 755 /usr/sbin/pelmodd"
                         " && exec \"$1\" verify --man=no \"$2\"",
                         kScript, analyze, dir.file("pelmodd.service")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(LxvexaExample, NamesTheServiceCommandsInTheFormTheUpdaterReads) {
    // Every line ends with its line end (the updater drops each line's last character), and
    // the keys make the complete set.
    std::string ini = vtest::readFile(std::string(VANTRO_SOURCE_DIR) + "/hostipmi/service/lxvexa.ini");
    EXPECT_EQ(ini,
              "vexa_path=/\n"
              "install_command=/usr/sbin/pelmodd start\n"
              "uninstall_command=/usr/sbin/pelmodd stop\n"
              "checkstatus_command=/usr/sbin/pelmodd status\n");
}

} // namespace
