// The simulator's virtual USB device: a FAT image on a loop device that the host's own tools see.
#include "test_support.h"
#include "usb/tool_run.h"
#include "usb/virtual_usb.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The do/while(0) wrapper lets the macro stand as one statement. It skips the test, reporting the
// reason, whenever machineSupports says this machine cannot present a loop device.
#define SKIP_WITHOUT_LOOP_DEVICES()                                                   \
    do {                                                                              \
        std::string reason;                                                           \
        if (!sim::LoopUsbPresenter::machineSupports(&reason))                        \
            GTEST_SKIP() << "virtual USB device cannot be presented here: " << reason; \
    } while (0)

// The output of "fdisk -l" is used to check whether the host itself lists the device.
std::string fdiskListing() { return sim::runTool({"/sbin/fdisk", "-l"}).output; }

// One presenter goes through its whole life here. A second present is a no-op and the path must
// start with "/dev/loop" (the first 9 characters). Reading an empty device fails and names
// vantro_fw.bin. A file copied in with mtools then reads back byte for byte. After withdraw, the
// device, its loop attachment and the image file are all gone.
TEST(VirtualUsbPresenter, PresentsAFatLoopDeviceThatReadsBackWhatWasWritten) {
    SKIP_WITHOUT_LOOP_DEVICES();
    vtest::TempDir dir;
    sim::LoopUsbPresenter usb;
    std::string error;
    ASSERT_TRUE(usb.present(0, &error)) << error;
    ASSERT_TRUE(usb.present(0, &error)) << "presenting twice is a no-op";
    const std::string device = usb.devicePath();
    ASSERT_EQ(device.compare(0, 9, "/dev/loop"), 0) << device;
    EXPECT_NE(fdiskListing().find("Disk " + device + ":"), std::string::npos);

    std::vector<uint8_t> data;
    EXPECT_FALSE(usb.readImage(&data, &error)) << "an empty device holds no image";
    EXPECT_NE(error.find("vantro_fw.bin"), std::string::npos) << error;

    std::string payload(300000, '\0');
    // Each byte is derived from its position, so data misplaced or truncated anywhere in the
    // 300000 bytes fails the comparison.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 1000);
    vtest::writeFile(dir.file("fw.bin"), payload);
    // mcopy writes straight into the FAT image on the device as "::vantro_fw.bin", the name
    // readImage looks for. It has a 30000 ms limit and runs with MTOOLS_SKIP_CHECK=1 set in its
    // environment.
    const auto put = sim::runTool({"mcopy", "-i", device, dir.file("fw.bin"), "::vantro_fw.bin"}, 30000,
                                   {"MTOOLS_SKIP_CHECK=1"});
    ASSERT_EQ(put.status, 0) << put.output;
    ASSERT_TRUE(usb.readImage(&data, &error)) << error;
    EXPECT_EQ(std::string(data.begin(), data.end()), payload);

    // The image path is saved before withdraw, because afterwards the test checks that no loop
    // device holds that file and that the file is deleted.
    const std::string image = usb.imagePath();
    usb.withdraw();
    EXPECT_FALSE(usb.presented());
    EXPECT_EQ(fdiskListing().find("Disk " + device + ":"), std::string::npos);
    // "losetup -j" lists the loop devices attached to the image, so empty output means none are
    // left.
    EXPECT_EQ(sim::runTool({"losetup", "-j", image}).output, "");
    EXPECT_FALSE(vtest::fileExists(image));
    EXPECT_FALSE(usb.readImage(&data, &error));
    // A second withdraw must return without side effects on a presenter that is already withdrawn.
    usb.withdraw(); // again: harmless
}

// readImage must find the file through the host's own mount of the device, and withdraw must take
// that mount away. Afterwards neither mountPointOf nor df may show it.
TEST(VirtualUsbPresenter, ReadsThroughTheHostsMountAndWithdrawTakesTheMountAway) {
    SKIP_WITHOUT_LOOP_DEVICES();
    if (sim::findTool("fusefat").empty())
        GTEST_SKIP() << "fusefat is not installed, the host cannot mount FAT here";
    vtest::TempDir dir;
    sim::LoopUsbPresenter usb;
    std::string error;
    ASSERT_TRUE(usb.present(0, &error)) << error;
    const std::string mp = dir.file("scrtch");
    ASSERT_EQ(mkdir(mp.c_str(), 0700), 0);
    auto mount = sim::runTool({"mount", usb.devicePath(), mp});
    // If a plain mount fails, the test falls back to mounting with fusefat in read-write mode,
    // using the device path as the filesystem name.
    if (mount.status != 0)
        mount = sim::runTool({"fusefat", "-o", "rw+", "-o", "subtype=vfat", "-o", "fsname=" + usb.devicePath(),
                               usb.devicePath(), mp});
    ASSERT_EQ(mount.status, 0) << mount.output;
    EXPECT_EQ(sim::mountPointOf(usb.devicePath()), mp);
    vtest::writeFile(mp + "/vantro_fw.bin", "firmware bytes");
    std::vector<uint8_t> data;
    ASSERT_TRUE(usb.readImage(&data, &error)) << error;
    EXPECT_EQ(std::string(data.begin(), data.end()), "firmware bytes");
    const std::string device = usb.devicePath();
    usb.withdraw();
    EXPECT_EQ(sim::mountPointOf(device), "");
    EXPECT_EQ(sim::runTool({"df", "-Th"}).output.find(mp), std::string::npos);
}

// The host's automounter played by the presenter: mounted as presented, read-only or held in
// use on request, and all of it gone with the device.
TEST(VirtualUsbPresenter, MountsAsTheHostWouldReadOnlyOrHeldInUse) {
    SKIP_WITHOUT_LOOP_DEVICES();
    if (sim::findTool("fusefat").empty())
        GTEST_SKIP() << "fusefat is not installed, the host cannot mount FAT here";
    vtest::TempDir dir;
    // The cases are plain read-write, read-only, and read-write with the mount held. A held
    // read-only mount is not tried.
    const struct {
        bool readOnly, hold;
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.readOnly ? "read-only" : "read-write") + (c.hold ? ", held" : ""));
        sim::LoopUsbPresenter::Options o;
        o.mountOn = dir.file("scrtch");
        o.mountReadOnly = c.readOnly;
        o.holdMount = c.hold;
        sim::LoopUsbPresenter usb(o);
        std::string error;
        ASSERT_TRUE(usb.present(0, &error)) << error;
        const std::string device = usb.devicePath();
        ASSERT_EQ(sim::mountPointOf(device), o.mountOn);
        // Copying a file onto the mount can only succeed when the presenter mounted it read-write.
        const bool wrote = sim::runTool({"cp", "/proc/self/stat", o.mountOn + "/vantro_fw.bin"}).status == 0;
        EXPECT_EQ(wrote, !c.readOnly);
        // While holdMount is set, the host's umount must fail. Without it, umount succeeds and the
        // presenter's withdraw is still expected to leave nothing mounted.
        const bool unmounted = sim::runTool({"umount", o.mountOn}).status == 0;
        EXPECT_EQ(unmounted, !c.hold);
        usb.withdraw();
        EXPECT_EQ(sim::mountPointOf(device), "");
        EXPECT_FALSE(vtest::fileExists(o.mountOn)) << "the folder made for the mount is gone";
    }
}

// reserve takes a host-wide claim. A second presenter waits up to lockWaitMs and then fails,
// naming another virtual USB device. The claim survives present and withdraw, and only release
// frees it.
TEST(VirtualUsbPresenter, OnePresenterPerHostAtATime) {
    SKIP_WITHOUT_LOOP_DEVICES();
    sim::LoopUsbPresenter first;
    std::string error;
    ASSERT_TRUE(first.reserve(&error)) << error;
    sim::LoopUsbPresenter::Options o;
    // The 300 ms wait keeps each refused attempt short.
    o.lockWaitMs = 300;
    sim::LoopUsbPresenter second(o);
    EXPECT_FALSE(second.present(0, &error));
    EXPECT_NE(error.find("another virtual USB device"), std::string::npos) << error;
    // A reservation outlives the device: presenting and withdrawing keep it.
    ASSERT_TRUE(first.present(0, &error)) << error;
    first.withdraw();
    EXPECT_FALSE(second.present(0, &error));
    first.release();
    EXPECT_TRUE(second.present(0, &error)) << error;
}

// This test has no loop-device skip, so a zero size must be refused with a reason and nothing
// presented, whatever the host supports.
TEST(VirtualUsbPresenter, RefusesAnImpossibleSizeWithAReason) {
    sim::LoopUsbPresenter::Options o;
    o.sizeMiB = 0;
    sim::LoopUsbPresenter usb(o);
    std::string error;
    EXPECT_FALSE(usb.present(0, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(usb.presented());
}

} // namespace
