// The real upflash against vantro-sim, through the host libraries' test builds, with the virtual
// USB device presented as a real FAT loop device and short waiting times from "upflash.cfg".
#include "sim_process.h"
#include "test_support.h"
#include "upflash_fixtures.h"
#include "cli/result_codes.h"
#include "usb/usb_device.h"
#include "usb/tool_run.h"
#include "usb/virtual_usb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A folder to run upflash in, with the host libraries' test builds and "upflash.cfg", and the
// simulated controller it talks to.
class UpflashSite {
public:
    // False (with the failure recorded) when the folder cannot be prepared.
    bool prepare() {
        if (mkdir(libs.c_str(), 0755) != 0) {
            ADD_FAILURE() << "cannot make " << libs;
            return false;
        }
        for (const char* n : {"libhstbas32.so", "libhstipm32.so", "libhstapi32.so"})
            if (symlink((std::string(VANTRO_LIB_DIR) + "/" + n).c_str(), (libs + "/" + n).c_str()) != 0) {
                ADD_FAILURE() << "cannot link " << n;
                return false;
            }
        vtest::writeFile(dir.file("upflash.cfg"), "FwUpdateWaitingTime=20\nVantroRebootWaitingTime=8\n"
                                                  "USBDeviceSearchingTime=2\n");
        return true;
    }
    // wrapper: a command line the simulator is started through (it ends by running its
    // arguments in its own process).
    void startSim(std::vector<std::string> extra, std::vector<std::string> wrapper = {}) {
        sim.reset();
        auto args = wrapper;
        const auto own = vtest::simIpmiArgs(VANTRO_SIM_BIN, dir.file("state.txt"));
        args.insert(args.end(), own.begin(), own.end());
        args.insert(args.end(), {"--fw-flash-seconds=1", "--fw-reboot-seconds=1"});
        args.insert(args.end(), extra.begin(), extra.end());
        // With a virtual USB device the simulator waits for any other one to go before it
        // announces its port.
        sim = vtest::startServer(args, "ipmi port ", 150000);
        ASSERT_GT(sim->port(), 0) << sim->output();
    }
    // prefix: a command line upflash is started through.
    vtest::RunResult upflash(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
        args.insert(args.begin(), UPFLASH_BIN);
        args.insert(args.begin(), prefix.begin(), prefix.end());
        vtest::RunOptions o;
        o.cwd = dir.path();
        o.env["LD_LIBRARY_PATH"] = libs;
        o.env["VANTRO_BMC"] = "127.0.0.1:" + std::to_string(sim->port());
        // Long enough for a simulator under a sanitizer on a busy machine to read the copied
        // image back while it answers phase 2: a reply that comes late is a retried command,
        // and the rows count the commands the controller received.
        o.env["VANTRO_BMC_TIMEOUT_MS"] = "3000";
        o.env["VANTRO_HOST_SYSTEM_ID"] = "0x0100"; // this machine's firmware has no system ID
        o.timeoutMs = 120000;
        vtest::RunResult r = vtest::run(args, o);
        EXPECT_FALSE(r.timedOut);
        return r;
    }
    void writeImage(uint8_t major, uint8_t minor, uint16_t revision) {
        upftest::ImageFields f;
        f.major = major;
        f.minor = minor;
        f.revision = revision;
        f.boardType = "MRKA";
        vtest::writeFile(dir.file("firmimg.v6"), upftest::makeImageFile(f, 1500000));
    }
    // How many requests of a command the simulated controller took in ("fw received-..." in
    // its state file).
    unsigned received(const std::string& command) {
        const std::string state = vtest::fileExists(dir.file("state.txt")) ? vtest::readFile(dir.file("state.txt")) : "";
        const std::string key = "fw received-" + command + " ";
        const size_t at = state.find(key);
        return at == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(state.substr(at + key.size())));
    }

    vtest::TempDir dir;
    std::string libs = dir.file("libs");
    std::unique_ptr<vtest::Process> sim;
};

class UpflashSimE2E : public ::testing::Test, protected UpflashSite {
protected:
    void SetUp() override { ASSERT_TRUE(prepare()); }
};

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

size_t occurrences(const std::string& s, const std::string& text) {
    size_t n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size())) ++n;
    return n;
}

// One row of the failure table: a fault on the controller's side or the host's, and what the
// run must end with.
enum RowImage { NEWER, FIRST_BOOTLOADER_NEWER, SECOND_BOOTLOADER_NEWER, IMAGE_256_MIB, NO_IMAGE };
enum RowHost {
    HOST_PLAIN,     // the host as it is
    HOST_PLAIN_USB, // ... and no other virtual USB device may come or go meanwhile
    HOST_NO_FDISK,  // "/sbin/fdisk" ends with 127 (in a mount namespace of the row's own)
};
struct FailureRow {
    const char* name;
    std::vector<std::string> sim; // beyond --fw-current=1.40.12, instant flash and reboot
    std::string cfg;              // after the common upflash.cfg lines
    std::vector<std::string> args;
    RowImage image;
    RowHost host;
    int status;
    bool cancel;
    std::vector<std::string> lines;           // on the console (standard output or error)
    std::map<std::string, unsigned> received; // further commands the controller took in
    std::map<std::string, size_t> repeated;   // console texts and how often they appear

    // Whether the virtual USB device gets mounted, by the host or by upflash (which needs a
    // kernel that mounts FAT): it is presented, and the device search can find it.
    bool mountsTheDevice() const {
        bool presented = false, byTheHost = false;
        for (const std::string& a : sim) {
            presented |= a.compare(0, 13, "--virtual-usb") == 0;
            byTheHost |= a == "--virtual-usb-mount";
        }
        return presented && (byTheHost || host != HOST_NO_FDISK);
    }

    // Whether the row meets the host's disks or a virtual USB device, which one run at a time
    // may do on a host.
    bool touchesHostDevices() const {
        for (const std::string& a : sim)
            if (a.compare(0, 13, "--virtual-usb") == 0) return true;
        return host != HOST_PLAIN;
    }
};

// What a row needs of the machine beyond loop devices: mount namespaces for HOST_NO_FDISK.
struct RowTools {
    std::string unshare = vtest::findProgram("unshare");
    std::string nsenter = vtest::findProgram("nsenter");
    bool namespaces = !unshare.empty() && !nsenter.empty() && vtest::run({unshare, "-m", "true"}).status == 0;
};

void runFailureRow(UpflashSite& site, const FailureRow& c, const RowTools& tools) {
    SCOPED_TRACE(c.name);
    site.sim.reset();
    unlink(site.dir.file("state.txt").c_str());
    unlink(site.dir.file("firmimg.v6").c_str());
    std::vector<std::string> simArgs = {"--fw-current=1.40.12", "--fw-flash-seconds=0", "--fw-reboot-seconds=0"};
    simArgs.insert(simArgs.end(), c.sim.begin(), c.sim.end());
    std::vector<std::string> wrapper;
    if (c.host == HOST_NO_FDISK) {
        const std::string fakeFdisk = site.dir.file("fdisk-not-found");
        vtest::writeFile(fakeFdisk, "#!/bin/sh\necho \"sh: 1: /sbin/fdisk: not found\" >&2\nexit 127\n");
        chmod(fakeFdisk.c_str(), 0755);
        wrapper = {tools.unshare, "-m", "sh", "-c", "mount --bind \"$0\" /sbin/fdisk && exec \"$@\"", fakeFdisk};
    }
    // The device search compares the host's disks before and after phase 1: no other
    // presenter may add or take away one meanwhile.
    sim::LoopUsbPresenter guard;
    if (c.host == HOST_PLAIN_USB) {
        std::string error;
        ASSERT_TRUE(guard.reserve(&error)) << error;
    }
    site.startSim(simArgs, wrapper);
    if (!site.sim || site.sim->port() <= 0) return;
    vtest::writeFile(site.dir.file("upflash.cfg"), "FwUpdateWaitingTime=20\nVantroRebootWaitingTime=1\n"
                                                   "USBDeviceSearchingTime=0\n" + c.cfg);
    upftest::ImageFields f;
    f.major = 1;
    f.minor = 50;
    f.revision = 3;
    if (c.image == FIRST_BOOTLOADER_NEWER) f.bootloader1[2] = 4;
    if (c.image == SECOND_BOOTLOADER_NEWER) f.bootloader2[2] = 0x1B;
    if (c.image == IMAGE_256_MIB) {
        vtest::writeFile(site.dir.file("firmimg.v6"), upftest::makeImageFile(f, 512));
        ASSERT_EQ(truncate(site.dir.file("firmimg.v6").c_str(), 256LL * 1024 * 1024), 0);
    } else if (c.image != NO_IMAGE) {
        vtest::writeFile(site.dir.file("firmimg.v6"), upftest::makeImageFile(f, 1500000));
    }
    std::vector<std::string> prefix;
    if (c.host == HOST_NO_FDISK)
        prefix = {tools.nsenter, "-t", std::to_string(site.sim->pid()), "-m", "--wd=" + site.dir.path(), "--"};
    auto r = site.upflash(c.args, prefix);
    const std::string console = r.out + r.err;
    const std::string all = console + "\n--- simulator ---\n" + site.sim->output();

    EXPECT_EQ(r.status, c.status) << all;
    if (c.status != 0) { // the final line names the result
        EXPECT_TRUE(endsWith(r.out, std::string("   ") + ErrorCode2String(c.status) + "\n")) << all;
    }
    for (const std::string& line : c.lines)
        EXPECT_NE(console.find(line), std::string::npos) << "missing: " << line << "\n" << all;
    for (const auto& t : c.repeated)
        EXPECT_EQ(occurrences(console, t.first), t.second) << t.first << "\n" << all;
    EXPECT_EQ(site.received("cancel"), c.cancel ? 1u : 0u) << all;
    for (const auto& k : c.received)
        EXPECT_EQ(site.received(k.first), k.second) << k.first << "\n" << all;
    site.sim.reset();
}

TEST_F(UpflashSimE2E, NewerImageIsFlashedThroughTheVirtualUsbDevice) {
    std::string reason;
    if (!sim::LoopUsbPresenter::machineSupports(&reason))
        GTEST_SKIP() << "virtual USB device cannot be presented here: " << reason;
    if (!upftest::kernelMountsFat())
        GTEST_SKIP() << upftest::kNeedsKernelFat;
    startSim({"--virtual-usb", "--fw-current=1.40.12"});
    writeImage(1, 50, 3);
    auto r = upflash({"-fml"});
    EXPECT_EQ(r.status, 0) << r.out << r.err << sim->output();
    EXPECT_EQ(r.out, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<SVMExecution lang=\"en\">\n"
                     "   <Device componentID=\"20137\" display=\"Vantro6\">\n"
                     "      <Application componentType=\"FRMW\" version=\"1.40\" display=\"Vantro6\">\n"
                     "         <SPStatus result=\"true\">\n"
                     "            <Message id=\"0\" >Update Successful.</Message>\n"
                     "         </SPStatus>\n      </Application>\n   </Device>\n</SVMExecution>\n");
    auto shown = upflash({"-r"});
    EXPECT_EQ(shown.status, 0);
    // The controller now runs the image's version.
    EXPECT_NE(shown.out.find(" Firmware Version      1.50         1.50         \n"
                             "                               Firmware Revision     3            3            \n"),
              std::string::npos)
        << shown.out;

    writeImage(1, 60, 1);
    auto console = upflash({"-f"});
    EXPECT_EQ(console.status, 0) << console.out << console.err;
    EXPECT_NE(console.out.find("   Uploading Firmware Image OK\n"), std::string::npos) << console.out;
    EXPECT_NE(console.out.find("\n   Firmware update successfully\n"), std::string::npos) << console.out;
}

// An administrator's own FAT disk, mounted on a "scrtch" folder before the update starts,
// looks to df like the controller's device. It was there before phase 1, so it is neither
// cleared nor written: the image goes to the device the controller presented. (Needs a kernel
// that mounts FAT: the guest scenario upflash_scrtch_disk runs it.)
TEST_F(UpflashSimE2E, AFatDiskMountedOnScrtchBeforePhaseOneIsLeftUntouched) {
    std::string reason;
    if (!sim::LoopUsbPresenter::machineSupports(&reason))
        GTEST_SKIP() << "virtual USB device cannot be presented here: " << reason;
    if (!upftest::kernelMountsFat())
        GTEST_SKIP() << upftest::kNeedsKernelFat;
    const std::string folder = "/data/scrtch";
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0)
        GTEST_SKIP() << folder << " exists on this machine; the test would mount over it";
    const std::string disk = dir.file("their-disk.img");
    // The tools by their paths: a shell may prefer built-in versions of its own.
    const std::string tools = "losetup=" + sim::findTool("losetup") + " mkfs=" + sim::findTool("mkfs.vfat") +
                              " mount=" + sim::findTool("mount") + " umount=" + sim::findTool("umount") + "; ";
    auto setUp = vtest::run({"/bin/sh", "-c",
                             tools + "set -e; truncate -s 16M \"$0\"; $mkfs \"$0\" >/dev/null; "
                                     "dev=$($losetup -f --show \"$0\"); echo \"$dev\" > \"$0.dev\"; "
                                     "mkdir -p /data/scrtch; $mount -t vfat \"$dev\" /data/scrtch; "
                                     "echo their own file > /data/scrtch/keep.txt",
                             disk});
    ASSERT_EQ(setUp.status, 0) << setUp.out << setUp.err;

    startSim({"--virtual-usb", "--fw-current=1.40.12"});
    writeImage(1, 50, 3);
    auto r = upflash({"-f", "-debugmsg"});
    const std::string kept = vtest::fileExists(folder + "/keep.txt") ? vtest::readFile(folder + "/keep.txt") : "";
    const bool written = vtest::fileExists(folder + "/vantro_fw.bin");
    vtest::run({"/bin/sh", "-c", tools + "$umount /data/scrtch; $losetup -d $(cat \"$0.dev\"); rmdir /data/scrtch /data",
                disk});

    EXPECT_EQ(kept, "their own file\n");
    EXPECT_FALSE(written);
    EXPECT_NE(r.out.find("was there before phase 1: not the virtual USB device"), std::string::npos) << r.out;
    // The image went to the presented device, which upflash mounted itself (the controller's
    // verdict on it is NewerImageIsFlashedThroughTheVirtualUsbDevice's to check).
    EXPECT_NE(r.out.find("Mounted on=/media/scrtch"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n     Copy firmimg.v6 to /media/scrtch/vantro_fw.bin : "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Mounted on=/data/scrtch"), std::string::npos) << r.out;
}

TEST_F(UpflashSimE2E, SameOlderAndNewerImagesStopWithTheirCodes) {
    startSim({"--fw-current=1.40.12"});
    writeImage(1, 40, 12);
    auto same = upflash({});
    EXPECT_EQ(same.status, 66);
    EXPECT_NE(same.out.find("   Stop firmware update process : Image file has the same version as current firmware\n"),
              std::string::npos)
        << same.out;
    auto fml = upflash({"-fml"});
    EXPECT_EQ(fml.status, 66);
    EXPECT_EQ(fml.out, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<SVMExecution lang=\"en\">\n"
                       "   <Device componentID=\"20137\" display=\"Vantro6\">\n"
                       "      <Application componentType=\"FRMW\" version=\"1.40\" display=\"Vantro6\">\n"
                       "         <SPStatus result=\"false\">\n"
                       "            <Message id=\"66\" >Stop firmware update process : Image file has the same "
                       "version as current firmware</Message>\n"
                       "         </SPStatus>\n      </Application>\n   </Device>\n</SVMExecution>\n");
    writeImage(1, 30, 0);
    EXPECT_EQ(upflash({"-q"}).status, 67);
    writeImage(1, 50, 0);
    EXPECT_EQ(upflash({"-d"}).status, 68);
    auto xml = upflash({"-xml"});
    EXPECT_EQ(xml.status, 0);
    EXPECT_EQ(xml.out, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<SVMInventory lang=\"en\">\n"
                       "   <Device componentID=\"20137\" display=\"Vantro6\">\n"
                       "      <Application componentType=\"FRMW\" version=\"1.40\" display=\"Vantro6\" />\n"
                       "   </Device>\n</SVMInventory>\n");
}

// The run's failure paths end to end, one row each: the real upflash against vantro-sim with a
// fault injected on the controller's side or the host's. Every failure after phase 1 up to the
// end of the progress polling cancels the pending update; the reset, the wait for the
// controller, the version check and the rollback do not. Whether a cancel was sent is read
// from what the simulated controller took in.

// The run's failure paths end to end, one row each: the real upflash against vantro-sim with a
// fault injected on the controller's side or the host's. Every failure after phase 1 up to the
// end of the progress polling cancels the pending update; the reset, the wait for the
// controller, the version check and the rollback do not. Whether a cancel was sent is read
// from what the simulated controller took in. The rows that meet no device of the host run
// beside the others, in a folder and with a simulator of their own.
TEST_F(UpflashSimE2E, FailurePathsEndWithTheirCodeTheirLineAndACancelWhenPending) {
    std::string reason;
    if (!sim::LoopUsbPresenter::machineSupports(&reason))
        GTEST_SKIP() << "virtual USB device cannot be presented here: " << reason;
    const RowTools tools;
    const std::string mountDir = "/media/" MOUNTNAME;
    const std::string mismatch = "   Current Firmware version and Image Firmware version are not the same!!\n";
    // The version check's table, with the bootloader row.
    auto checkRow = [](const char* label, const char* vantro, const char* image) {
        char line[128];
        std::snprintf(line, sizeof line, "   %-24s%-14s%-14s\n", label, vantro, image);
        return std::string(line);
    };
    const std::vector<FailureRow> cases = {
        {"new version not applied after the reset", {"--virtual-usb", "--fw-apply=none"}, "", {}, NEWER, HOST_PLAIN,
         1, false, {mismatch, checkRow("Firmware Version", "1.40", "1.50")}, {{"phase2", 1}}, {}},
        {"first bootloader (header bytes 16-18) not applied", {"--virtual-usb", "--fw-apply=firmware"}, "", {},
         FIRST_BOOTLOADER_NEWER, HOST_PLAIN, 1, false,
         {mismatch, checkRow("Firmware Version", "1.50", "1.50"), checkRow("Bootloader version", "2.0.1A", "2.0.1A")},
         {}, {}},
        {"second bootloader (header bytes 20-22) not applied", {"--virtual-usb", "--fw-apply=firmware"}, "", {},
         SECOND_BOOTLOADER_NEWER, HOST_PLAIN, 1, false,
         {mismatch, checkRow("Bootloader version", "2.0.1A", "2.0.1B")}, {}, {}},
        {"rollback that does not take", {"--fw-apply=none"}, "", {"-b"}, NO_IMAGE, HOST_PLAIN, 47, false,
         {"   Current Firmware version and Standby Firmware version are not the same!!\n"}, {{"rollback", 1}}, {}},
        {"-c: image status refused during an update", {"--virtual-usb", "--fw-fault=imagestatus:cc=0xC1"}, "",
         {"-c"}, NEWER, HOST_PLAIN, 50, true, {}, {{"phase2", 0}}, {}},
        {"-c: image status refused during a rollback, which goes on",
         {"--fw-fault=imagestatus:cc=0xC1"}, "", {"-b", "-c"}, NO_IMAGE, HOST_PLAIN, 0, false,
         {"\n   Set firmware image status failed\n", "\n   Firmware rollback successfully.\n"}, {{"rollback", 1}}, {}},
        {"upload fails 5 times: the host mounted the device read-only",
         {"--virtual-usb-mount", mountDir, "--virtual-usb-read-only"}, "", {}, NEWER, HOST_PLAIN, 43, true,
         {"\n   Uploading Firmware Image ... retry 4", "\n   Uploading Firmware Image ... failed!\n"}, {{"phase2", 0}},
         {{"\n   Copy firmimg.v6 to " + mountDir + "/vantro_fw.bin failed\n", 5}}},
        {"-f finds an update running", {"--fw-fault=status:percent=40"}, "", {"-f"}, NEWER, HOST_PLAIN, 32, false,
         {}, {{"phase1", 0}}, {}},
        {"-f finds no update initiated and goes on", {"--virtual-usb"}, "", {"-f"}, NEWER, HOST_PLAIN, 0, false,
         {"\r   Force Vantro firmware update ...\n", "\n   Firmware update successfully\n"}, {{"phase2", 1}}, {}},
        {"virtual USB device not found", {}, "", {}, NEWER, HOST_PLAIN_USB, 43, true,
         {"   USB Device is not found\n"}, {{"phase1", 1}}, {}},
        {"unmount fails: the host keeps the device in use", {"--virtual-usb-mount", mountDir, "--virtual-usb-busy"},
         "", {"-debugmsg"}, NEWER, HOST_PLAIN, 35, true,
         {"\n     \"" + mountDir + "\" still exists, manually unmounted failed"}, {{"phase2", 0}}, {}},
        {"image of 256 MiB refused before phase 1", {}, "", {}, IMAGE_256_MIB, HOST_PLAIN, 4, false,
         {"   Image file is too large: 256 MiB, at most 255 MiB\n"}, {{"phase1", 0}}, {}},
        {"FwUpdateWaitingTime=0: one progress query", {"--virtual-usb", "--fw-flash-seconds=30"},
         "FwUpdateWaitingTime=0\n", {}, NEWER, HOST_PLAIN, 41, true, {"\r   Firmware update status: Timeout     "},
         {{"status", 1}}, {}},
        {"phase 2 refused", {"--virtual-usb", "--fw-fault=phase2:status=0x84"}, "", {"-debugmsg"}, NEWER,
         HOST_PLAIN, 45, true, {"   Failed to start firmware update phase 2\n"}, {}, {}},
        {"progress stalls", {"--virtual-usb", "--fw-flash-seconds=1", "--fw-fault=status:stall=50"},
         "FwUpdateWaitingTime=1\n", {"-debugmsg"}, NEWER, HOST_PLAIN, 41, true,
         {"\r   Firmware update status: Timeout     "}, {}, {}},
        // Without retries: each try of the reset takes 4 seconds of fixed waits.
        {"graceful reset refused", {"--virtual-usb", "--fw-fault=reset:cc=0xC1"}, "IPMICommandRetryTimes=0\n",
         {"-debugmsg"}, NEWER, HOST_PLAIN, 49, false, {"\n   RAC Graceful Reset Failed\n"}, {}, {}},
        {"controller not back in time", {"--virtual-usb", "--fw-reboot-seconds=30"},
         "VantroRebootWaitingTime=1\nIPMICommandRetryTimes=0\n", {"-debugmsg"}, NEWER, HOST_PLAIN, 46, false,
         {"\r   Checking new firmware version timeout  \n   Get FW Version failed\n"}, {}, {}},
        {"no fdisk on the host, which mounts the device itself", {"--virtual-usb-mount", mountDir}, "", {}, NEWER,
         HOST_NO_FDISK, 0, false, {"\n   Firmware update successfully\n"}, {{"phase2", 1}}, {}},
        {"no fdisk on the host, which leaves the device alone", {"--virtual-usb"}, "", {}, NEWER, HOST_NO_FDISK, 43,
         true, {"   USB Device is not found\n"}, {{"phase1", 1}}, {}},
    };
    std::vector<const FailureRow*> onDevices, apart;
    int skipped = 0, withoutFat = 0;
    const bool fat = upftest::kernelMountsFat();
    for (const FailureRow& c : cases) {
        if (c.host == HOST_NO_FDISK && !tools.namespaces)
            ++skipped;
        else if (c.mountsTheDevice() && !fat)
            ++withoutFat;
        else
            (c.touchesHostDevices() ? onDevices : apart).push_back(&c);
    }
    std::thread beside([&] {
        UpflashSite own;
        if (own.prepare())
            for (const FailureRow* c : apart) runFailureRow(own, *c, tools);
    });
    for (const FailureRow* c : onDevices) runFailureRow(*this, *c, tools);
    beside.join();
    if (skipped)
        GTEST_SKIP() << skipped << " rows need mount namespaces (unshare, nsenter), which this machine refuses";
    if (withoutFat)
        GTEST_SKIP() << withoutFat << " rows mount the device: " << upftest::kNeedsKernelFat;
}

TEST_F(UpflashSimE2E, RollbackSwapsToTheStandbyImageAndShowsBothTables) {
    startSim({"--fw-current=1.40.12", "--fw-standby=1.30.9"});
    auto r = upflash({"-b"}); // no image file: a rollback never opens one
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("   Firmware Version                                  Current      Standby      \n"
                         "    Vantro ................... Firmware Version      1.40         1.30         \n"
                         "                               Firmware Revision     12           9            \n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n   Checking Firmware Version\n"
                         "                        After Rollback    Before Rollback \n"
                         "                       ----------------  ---------------- \n"
                         "                       Current  Standby  Current  Standby \n"
                         "   Firmware Version    1.30     1.40     1.40     1.30    \n"
                         "   Firmware Revision   9        12       12       9       \n"
                         "\n   Firmware rollback successfully.\n"),
              std::string::npos)
        << r.out;
}

} // namespace
