// The pelmodd service script with the kernel's part played by a stand-in modprobe over a
// scratch /sys/module: what start loads (and in which order), that stop unloads only what
// start loaded, the SSIF fall-back, and what status and a machine without an interface show.
#include "process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kScript = std::string(VANTRO_SOURCE_DIR) + "/hostipmi/service/pelmodd";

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
        vtest::RunOptions o;
        o.env["PELMODD_MODPROBE"] = modprobe;
        o.env["PELMODD_SYS_MODULE"] = sys;
        o.env["PELMODD_STATE_DIR"] = dir.file("run");
        o.env["PELMODD_DEVICES"] = device + " " + dir.file("ipmi/0");
        o.env["PELMODD_WAIT_SECONDS"] = "1";
        o.timeoutMs = 20000;
        return vtest::run({"/bin/sh", kScript, action}, o);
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
