// LocalDevice: the open attempts of each medium type, closing, the table of contents, and
// registration of real image files (properties filled in by the Linux media provider).
#include <cstdint>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/DeviceManager.h"
#include "devices/DeviceTypes.h"
#include "devices/LocalDevice.h"
#include "media/LinuxVMProvider.h"
#include "test_support.h"
#include "trace_capture.h"

namespace {

// Records every open, lock and close; opens succeed only for the access listed in `grant`.
class ScriptedProvider : public LinuxVMProvider {
public:
    // One attempted open, as the pair of write and lock flags; equality compares both, so a
    // granted pair matches only the exact same combination.
    struct Open {
        bool write, lock;
        bool operator==(const Open& o) const { return write == o.write && lock == o.lock; }
    };
    // Every openDrive call in call order; each case compares the whole list against its expected
    // attempts.
    std::vector<Open> opens;
    std::vector<Open> grant;
    // Closes and tray requests in call order, so tests can check what happened and in what
    // sequence; opens are kept apart in `opens`.
    std::vector<std::string> events;
    // The provider's type at each open, checked against the device type to show that the type is
    // set before any attempt.
    std::vector<int> typesSeen;

    // The path is ignored. The attempt and the current type are logged, then 42 is returned only
    // when this exact write/lock pair is in `grant`, and -1 otherwise.
    long openDrive(const std::string&, bool write, bool lock) override {
        opens.push_back({write, lock});
        typesSeen.push_back(getType());
        for (const Open& g : grant)
            if (g == Open{write, lock})
                return 42;
        return -1;
    }
    // Records which handle was closed, so a test can tell the handle of an earlier open (17) from
    // one this provider gave out (42).
    int closeDrive(long handle) override {
        events.push_back("close " + std::to_string(handle));
        return 0;
    }
    // The tray requests are logged and report failure (-1); the CD cases still open, so only their
    // order is asserted.
    int lockCd(std::string name) override {
        events.push_back("lock " + name);
        return -1;
    }
    int unLockCd(std::string name) override {
        events.push_back("unlock " + name);
        return -1;
    }
    int ejectCd(std::string name) override {
        events.push_back("eject " + name);
        return -1;
    }
};

} // namespace

// Each case fixes the granted pairs and checks the exact sequence of attempts openDevice makes,
// the writable flag it leaves behind, and whether it throws.
TEST(LocalDeviceOpen, AttemptsPerType) {
    using O = ScriptedProvider::Open;
    struct Case {
        const char* what;
        int type;
        bool writableBefore;
        std::vector<O> grant;
        std::vector<O> expectedOpens;
        bool writableAfter;
        bool opened;
    };
    // Example, "write-protected floppy": the grant is {read, lock}; the first attempt {write,
    // lock} gets -1, the second {read, lock} gets 42, so the device ends read-only with a valid
    // handle. The ISO case grants write yet sees one read+lock attempt, and type 0 makes no
    // attempt and throws.
    const std::vector<Case> cases = {
        {"floppy opens read/write at once", FLOPPY, true, {{true, true}}, {{true, true}}, true, true},
        {"write-protected floppy falls back", FLOPPY, true, {{false, true}},
         {{true, true}, {false, true}}, false, true},
        {"floppy needing a plain open", FLOPPY, true, {{false, false}},
         {{true, true}, {false, true}, {false, false}}, false, true},
        {"floppy asks for write even when not writable", FLOPPY, false, {{true, true}},
         {{true, true}}, false, true},
        {"floppy image like a floppy", FLOPPY_IMAGE, true, {{false, false}},
         {{true, true}, {false, true}, {false, false}}, false, true},
        {"ISO never asks for write", ISO_IMAGE, true, {{true, true}, {false, true}},
         {{false, true}}, false, true},
        {"CD read-only, then plain", CD_DVD, false, {{false, false}},
         {{false, true}, {false, false}}, false, true},
        {"CD offered writable falls back to read-only", CD_DVD, true, {{false, false}},
         {{true, true}, {false, false}}, false, true},
        {"nothing opens", FLOPPY, true, {}, {{true, true}, {false, true}, {false, false}}, false,
         false},
        {"unknown type makes no attempt", 0, true, {{true, true}}, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceCapture trace;
        DeviceManager manager;
        // A fresh provider per case, so `opens` and `events` start empty; it is handed to the
        // manager with setVMProvider and not deleted here.
        auto* provider = new ScriptedProvider;
        provider->grant = c.grant;
        manager.setVMProvider(provider);
        LocalDevice device(manager, 0, c.type, "/dev/medium");
        device.setPath("medium-path");
        device.setWritable(c.writableBefore);
        // Failure text and the unlock warning go to stdout, so it is captured around openDevice
        // and searched afterwards.
        testing::internal::CaptureStdout();
        bool threw = false;
        try {
            // The argument is passed as true in every case; a failed open is reported by throwing
            // a C string, which is caught below.
            device.openDevice(true);
        } catch (const char* text) {
            threw = true;
            EXPECT_STREQ(text, "Drive can not be accessed");
        }
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(threw, !c.opened);
        EXPECT_EQ(provider->opens, c.expectedOpens);
        EXPECT_EQ(device.isWritable(), c.writableAfter);
        EXPECT_EQ(device.isFileHandleValid(), c.opened);
        for (int type : provider->typesSeen)
            EXPECT_EQ(type, c.type) << "the provider learns the type before opening";
        EXPECT_TRUE(trace.has("LocalDevice::openDevice called\n"));
        if (!c.opened) {
            EXPECT_NE(out.find("Error: Drive can not be accessed.\n"), std::string::npos);
            EXPECT_TRUE(trace.has("LocalDevice::openDevice Drive can not be accessed, Throwing Exception.\n"));
        }
        // Among the cases, only the floppy image granted just {read, no lock} prints this warning:
        // that expression is true for FLOPPY_IMAGE with a single grant other than {write, lock}.
        bool lockMessage = out.find("\nUnable to lock medium-path") != std::string::npos;
        EXPECT_EQ(lockMessage, c.type == FLOPPY_IMAGE && c.grant.size() == 1 &&
                                   !(c.grant[0] == O{true, true}));
        // For a CD the first logged event is the tray lock, with no close before it; no other type
        // asks for the tray.
        bool lockedTray = !provider->events.empty() && provider->events[0] == "lock /dev/medium";
        EXPECT_EQ(lockedTray, c.type == CD_DVD);
    }
}

// Checks that openDevice closes a handle the device already holds before locking and opening, and
// that closeDevice unlocks and ejects only a CD.
TEST(LocalDeviceOpen, ReopeningClosesTheHandleOpenedBeforeAndCloseEjectsACd) {
    DeviceManager manager;
    auto* provider = new ScriptedProvider;
    provider->grant = {{false, true}};
    manager.setVMProvider(provider);
    LocalDevice cd(manager, 0, CD_DVD, "/dev/sr0");
    // Handle 17 stands as an open handle, so the first event must be "close 17", ahead of the tray
    // lock.
    cd.setFileHandle(17); // left open by initialize
    cd.openDevice(true);
    EXPECT_EQ(cd.getFileHandle(), 42);
    // Closing resets the handle to 0, after the close, unlock and eject events in that order.
    cd.closeDevice();
    EXPECT_EQ(cd.getFileHandle(), 0);
    EXPECT_EQ(provider->events, (std::vector<std::string>{"close 17", "lock /dev/sr0", "close 42",
                                                         "unlock /dev/sr0", "eject /dev/sr0"}));

    // Same provider and grant {read, lock}: the floppy's {write, lock} attempt fails, {read, lock}
    // returns 42, and closing it only closes.
    LocalDevice floppy(manager, 0, FLOPPY, "/dev/sdx");
    provider->events.clear();
    floppy.openDevice(true);
    floppy.closeDevice();
    EXPECT_EQ(provider->events, std::vector<std::string>{"close 42"}) << "no tray work";
}

// With no provider set, openDevice throws a C string, the capacity stays 0, and closeDevice on a
// device that never opened must still return normally.
TEST(LocalDeviceOpen, WithoutAProviderTheDriveCannotBeAccessed) {
    DeviceManager manager;
    LocalDevice device(manager, 0, FLOPPY_IMAGE, "x.img");
    testing::internal::CaptureStdout();
    EXPECT_THROW(device.openDevice(true), const char*);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(device.getCapacity(), 0);
    device.closeDevice();
}

// getTOC depends on the type: a fixed table for an ISO image, none for a floppy, and the stored
// read-back table for a CD.
TEST(LocalDeviceToc, ByType) {
    TraceCapture trace;
    DeviceManager manager;
    const unsigned char fixed[20] = {0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x14, 0xAA, 0x00, 0x00, 0x11, 0x76, 0xE0};
    // The ISO path does not exist, so these 20 bytes come from no file; they are compared byte for
    // byte.
    LocalDevice iso(manager, 0, ISO_IMAGE, "x.iso");
    int length = -1;
    unsigned char* toc = iso.getTOC(length);
    ASSERT_EQ(length, 20);
    EXPECT_EQ(std::vector<unsigned char>(toc, toc + 20), std::vector<unsigned char>(fixed, fixed + 20));
    EXPECT_TRUE(trace.has("LocalDevice::getTOC tocLength = 20\n"));

    LocalDevice floppy(manager, 0, FLOPPY, "/dev/sdx");
    length = -1;
    // No table for a floppy: null, with the length set to 0 rather than left at -1.
    EXPECT_EQ(floppy.getTOC(length), nullptr);
    EXPECT_EQ(length, 0);

    LocalDevice cd(manager, 0, CD_DVD, "/dev/sr0");
    std::vector<unsigned char> read(900, 0x5A);
    // 900 bytes are offered and 804 kept; getTOC hands back the device's own buffer, not a copy.
    cd.setCdTocData(read.data(), 900); // never more than 804 bytes
    EXPECT_EQ(cd.getTOC(length), cd.getCdTocData());
    EXPECT_EQ(length, 804);

    // A null buffer gives length 0. The writable defaults follow the type: ISO and CD read-only,
    // floppy writable.
    EXPECT_EQ(iso.getCdTocFromImage(nullptr), 0);
    EXPECT_FALSE(iso.isWritable());
    EXPECT_FALSE(cd.isWritable());
    EXPECT_TRUE(floppy.isWritable());
}

namespace {

// A FAT12 boot sector of a 1.44 MB floppy: jump, 512 bytes per sector, 9 sectors per FAT
// (offset 22), 18 sectors per track, 2 heads.
std::string floppyImage() {
    // 1474560 bytes = 2880 sectors of 512; put16 stores values low byte first, so 512 at offset 11
    // becomes 0x00, 0x02.
    std::string image(1474560, '\0');
    const unsigned char bpb[] = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0'};
    image.replace(0, sizeof bpb, reinterpret_cast<const char*>(bpb), sizeof bpb);
    auto put16 = [&](size_t at, int v) {
        image[at] = static_cast<char>(v & 0xFF);
        image[at + 1] = static_cast<char>(v >> 8);
    };
    put16(11, 512);
    // Total sector count, 2880, which becomes the capacity after registration.
    put16(19, 2880);
    put16(22, 9);
    put16(24, 18);
    put16(26, 2);
    // The 0x55, 0xAA signature in the last two bytes of the sector.
    image[510] = 0x55;
    image[511] = static_cast<char>(0xAA);
    return image;
}

} // namespace

// Registration measures the image through the provider: 2880 sectors of 512 with 18 per track and
// 2 heads gives 2880 / (18 × 2) = 80 cylinders.
TEST(LocalDeviceRegistration, FloppyImageGetsSizeAndGeometryFromItsBootSector) {
    TraceCapture trace;
    vtest::TempDir dir;
    std::string img = dir.file("floppy.img");
    vtest::writeFile(img, floppyImage());
    DeviceManager manager;
    LocalDevice floppy(manager, 0, FLOPPY_IMAGE, img);
    floppy.setPath(img);
    manager.addLocalDevice(floppy);

    EXPECT_EQ(manager.getLocalDeviceCount(), 1);
    EXPECT_EQ(floppy.getDeviceManager(), &manager);
    EXPECT_EQ(floppy.getBlockSize(), 512);
    EXPECT_EQ(floppy.getCapacity(), 2880);
    EXPECT_EQ(floppy.getCylinders(), 80);
    EXPECT_EQ(floppy.getHeads(), 2);
    EXPECT_EQ(floppy.getSectors(), 18);
    EXPECT_TRUE(floppy.isWritable());
    // Registration opens the image to read its boot sector and closes it again, so no handle is
    // left valid.
    EXPECT_FALSE(floppy.isFileHandleValid()) << "the geometry handle is closed again";
    EXPECT_TRUE(trace.has("LinuxVMProvider::getFileSize " + img + " blockSize: 512\n"));
    // Measured once, at registration, and marked known: getCapacity did not measure again.
    EXPECT_TRUE(floppy.arePropertiesKnown());
    EXPECT_EQ(trace.count("LinuxVMProvider::getFileSize 2880\n"), 1u);
    EXPECT_TRUE(trace.has("BootSector::load Detected BPB type boot sector.\n"));
}

// 1000000 / 2048 = 488 whole blocks; the 576 bytes left over are dropped. Without setVMProvider,
// the manager still ends up with a provider after registration.
TEST(LocalDeviceRegistration, IsoImageCountsWholeBlocksOnly) {
    vtest::TempDir dir;
    std::string iso = dir.file("disc.iso");
    vtest::writeFile(iso, std::string(1000000, 'c'));
    DeviceManager manager;
    LocalDevice cd(manager, 1, ISO_IMAGE, iso);
    cd.setPath(iso);
    manager.addLocalDevice(cd);
    EXPECT_EQ(cd.getBlockSize(), 2048);
    EXPECT_EQ(cd.getCapacity(), 488);
    EXPECT_FALSE(cd.isWritable());
    EXPECT_NE(manager.getVMProvider(), nullptr);
}

// An unregistered device measures its size on the first getCapacity: 8192 / 2048 = 4. Shrinking
// the file to 2048 bytes would give 1, yet 4 comes back, because the properties are marked known.
TEST(LocalDeviceRegistration, CapacityIsFilledInOnFirstUseWhenUnknown) {
    vtest::TempDir dir;
    std::string iso = dir.file("disc.iso");
    vtest::writeFile(iso, std::string(8192, 'c'));
    DeviceManager manager;
    manager.setVMProvider(new LinuxVMProvider);
    LocalDevice cd(manager, 1, ISO_IMAGE, iso);
    cd.setPath(iso);
    EXPECT_FALSE(cd.arePropertiesKnown());
    EXPECT_EQ(cd.getCapacity(), 4);
    EXPECT_TRUE(cd.arePropertiesKnown());
    vtest::writeFile(iso, std::string(2048, 'c'));
    EXPECT_EQ(cd.getCapacity(), 4) << "asked once only";
}

// A medium whose path went away is noticed once; one still there never is.
TEST(LocalDeviceGone, NoticedOnceWhenThePathGoesAway) {
    // newlyGone is false while the file exists, true on the first call after unlink, and false
    // again after that.
    vtest::TempDir dir;
    DeviceManager manager;
    LocalDevice stick(manager, 0, FLOPPY_IMAGE, dir.file("stick.img"));
    stick.setPath(dir.file("stick.img"));
    vtest::writeFile(stick.getPath(), "a medium");
    EXPECT_FALSE(stick.newlyGone());
    ASSERT_EQ(unlink(stick.getPath().c_str()), 0);
    EXPECT_TRUE(stick.newlyGone());
    EXPECT_FALSE(stick.newlyGone()) << "said once";
}

// Each bad medium throws from addLocalDevice and none is counted, so the count stays 0 at the end.
TEST(LocalDeviceRegistration, FailuresLeaveTheDeviceUnregistered) {
    TraceCapture trace;
    vtest::TempDir dir;
    DeviceManager manager;

    // A missing ISO is reported by throwing the path itself as a std::string.
    LocalDevice missing(manager, 0, ISO_IMAGE, dir.file("missing.iso"));
    missing.setPath(dir.file("missing.iso"));
    try {
        manager.addLocalDevice(missing);
        ADD_FAILURE() << "no exception";
    } catch (const std::string& path) {
        EXPECT_EQ(path, dir.file("missing.iso"));
    }
    EXPECT_TRUE(trace.has("LinuxVMProvider::getFileSize  failed to open " + dir.file("missing.iso") + "\n"));

    // A floppy image shorter than one sector has no readable boot sector.
    std::string tiny = dir.file("tiny.img");
    // 100 bytes is less than one 512-byte sector, so reading the boot sector fails; addLocalDevice
    // logs that and rethrows it as "Drive is not available.".
    vtest::writeFile(tiny, std::string(100, '\xEB'));
    LocalDevice small(manager, 0, FLOPPY_IMAGE, tiny);
    small.setPath(tiny);
    try {
        manager.addLocalDevice(small);
        ADD_FAILURE() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Drive is not available.");
    }
    EXPECT_TRUE(trace.has("BootSector::readSector Boot sector failed to read 0\n"));
    EXPECT_TRUE(trace.has("DeviceManager::addLocalDevice exception caught and thrown: Drive is not available.\n"));

    // A directory is no image.
    LocalDevice folder(manager, 0, FLOPPY_IMAGE, dir.path());
    // A directory is refused in the same way as a missing file, with a std::string.
    folder.setPath(dir.path());
    EXPECT_THROW(manager.addLocalDevice(folder), std::string);

    // A CD/DVD "drive" that is a plain file has no capacity to read.
    std::string plain = dir.file("plain");
    vtest::writeFile(plain, std::string(4096, 'p'));
    // A plain file typed CD_DVD fails the BLKGETSIZE request, so no capacity can be read; one
    // typed FLOPPY is refused too.
    LocalDevice cd(manager, 0, CD_DVD, plain);
    try {
        manager.addLocalDevice(cd);
        ADD_FAILURE() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Unable to get Capacity.");
    }
    EXPECT_TRUE(trace.has("LinuxVMProvider::getCdCapacity ioctl BLKGETSIZE failed.\n"));
    LocalDevice usb(manager, 0, FLOPPY, plain);
    EXPECT_THROW(manager.addLocalDevice(usb), const char*);

    EXPECT_EQ(manager.getLocalDeviceCount(), 0);
}

// A raw disk image given as a drive (typed FLOPPY, no image by its name) has no size the
// driver could report; the partition table in its first sector still gives one.
TEST(LocalDeviceRegistration, ARawImageAsADriveTakesItsCapacityFromItsPartitionTable) {
    // The file holds only 65 sectors (512 + 64 × 512 bytes), yet the expected capacity is 1008000
    // = LBA start 63 + 1007937 sectors from the partition entry, so the size comes from the table
    // and not from the file length.
    TraceCapture trace;
    vtest::TempDir dir;
    DeviceManager manager;
    manager.setVMProvider(new LinuxVMProvider);
    std::string stick = dir.file("stick.raw");
    std::string sector(512, '\0');
    sector[0] = '\xFA';  // boot code, not a BPB jump: an MBR
    const unsigned char entry[16] = {0x80, 0x01, 0x01, 0x00,              // active, start CHS 0/1/1
                                     0x0C, 0x0F, 0xFF, 0xE7,              // FAT32 LBA, end CHS 999/15/63
                                     0x3F, 0x00, 0x00, 0x00,              // LBA start 63
                                     0x41, 0x61, 0x0F, 0x00};             // 1,007,937 sectors
    sector.replace(446, 16, reinterpret_cast<const char*>(entry), 16);
    sector[510] = '\x55';
    sector[511] = '\xAA';
    vtest::writeFile(stick, sector + std::string(64 * 512, 's'));
    LocalDevice usb(manager, 0, FLOPPY, stick);
    usb.setPath(stick);
    manager.addLocalDevice(usb);
    // Geometry follows the entry's end CHS: heads 15 + 1 = 16, sectors 63, cylinders 999 as they
    // stand.
    EXPECT_EQ(usb.getCapacity(), 1008000);
    EXPECT_EQ(usb.getBlockSize(), 512);
    EXPECT_EQ(usb.getCylinders(), 999);
    EXPECT_EQ(usb.getHeads(), 16);
    EXPECT_EQ(usb.getSectors(), 63);
    EXPECT_EQ(manager.getLocalDeviceCount(), 1);

    // Without a partition there is still no capacity: refused as before.
    std::string blank = dir.file("blank.raw");
    // All zeros: no signature and no partition entry, so the capacity is still unknown and
    // registration fails; the count stays 1.
    vtest::writeFile(blank, std::string(8 * 512, '\0'));
    LocalDevice none(manager, 0, FLOPPY, blank);
    none.setPath(blank);
    try {
        manager.addLocalDevice(none);
        ADD_FAILURE() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Unable to get Capacity.");
    }
    EXPECT_EQ(manager.getLocalDeviceCount(), 1);
}
