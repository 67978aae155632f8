// LinuxVMProvider reading, writing and describing media through a LocalDevice, on image
// files, pipes and character devices: whole-request reads, past-end reads, complete and
// partial writes, file sizes, the CD table of contents and the tray requests.
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devices/DeviceManager.h"
#include "devices/DeviceTypes.h"
#include "devices/LocalDevice.h"
#include "media/CdToc.h"
#include "media/LinuxVMProvider.h"
#include "test_support.h"
#include "trace_capture.h"

namespace {

// Filler in which each byte depends on its position and its block number, so a block read from the
// wrong offset does not match.
std::string pattern(size_t bytes) {
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>((i / 512 * 7 + i) % 253);
    return data;
}

// The provider is used directly, apart from the manager; a LocalDevice only supplies the block
// size, capacity and handle that the calls read.
class MediaIo : public ::testing::Test {
protected:
    TraceCapture trace;
    vtest::TempDir dir;
    DeviceManager manager;
    LinuxVMProvider provider;
};

} // namespace

TEST_F(MediaIo, ReadsAWholeRequestAndWarnsPastTheEnd) {
    std::string img = dir.file("floppy.img");
    const std::string data = pattern(2880 * 512);
    vtest::writeFile(img, data);
    LocalDevice floppy(manager, 0, FLOPPY_IMAGE, img);
    floppy.setBlockSize(512);
    floppy.setCapacity(2880);
    // readDrive is given this descriptor explicitly and does not use the device's handle.
    int fd = open(img.c_str(), O_RDONLY);

    std::vector<unsigned char> buffer(255 * 512);
    // Offset 100 blocks means a seek to 100 × 512 = 51200; 255 blocks are 255 × 512 = 130560
    // bytes, read in full.
    EXPECT_EQ(provider.readDrive(floppy, fd, 100, 255, buffer.data()), 255 * 512);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), data.substr(100 * 512, 255 * 512));
    EXPECT_TRUE(trace.has("LinuxVMProvider::readDrive perform seek to 51200 ****************\n"));
    EXPECT_TRUE(trace.has("LinuxVMProvider::readDrive bytes read 130560\n"));
    EXPECT_FALSE(trace.has("WARNING"));

    // 2879 + 4 runs past the capacity of 2880, so the read is cut to the one block left, 512
    // bytes, and a warning is traced.
    EXPECT_EQ(provider.readDrive(floppy, fd, 2879, 4, buffer.data()), 512);
    EXPECT_TRUE(trace.has("LinuxVMProvider::readDrive WARNING: Attempting to read past end of "
                          "device.  offset=2879, count=4, capacity=2880\n"));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 512), data.substr(2879 * 512));

    // An offset equal to the capacity reads nothing: 0 bytes and "Read error".
    EXPECT_EQ(provider.readDrive(floppy, fd, 2880, 1, buffer.data()), 0);
    EXPECT_TRUE(trace.has("LinuxVMProvider::readDrive Read error\n"));
    // Requests no caller can mean: refused without touching the buffer.
    EXPECT_EQ(provider.readDrive(floppy, fd, -1, 1, buffer.data()), -1);
    EXPECT_EQ(provider.readDrive(floppy, fd, 0, -1, buffer.data()), -1);
    EXPECT_EQ(provider.readDrive(floppy, fd, 0, 1, nullptr), -1);
    EXPECT_EQ(provider.readDrive(floppy, fd, 0, 0x7FFFFFFF, buffer.data()), -1);
    // Descriptor 0 is refused even though it is open, so readDrive never reads standard input.
    EXPECT_EQ(provider.readDrive(floppy, 0, 0, 1, buffer.data()), -1) << "never standard input";
    floppy.setBlockSize(0);
    // A block size of 0 is refused; after close, the stale descriptor is refused with the block
    // size restored.
    EXPECT_EQ(provider.readDrive(floppy, fd, 0, 1, buffer.data()), -1);
    close(fd);
    floppy.setBlockSize(512);
    EXPECT_EQ(provider.readDrive(floppy, fd, 0, 1, buffer.data()), -1) << "closed handle";
}

TEST_F(MediaIo, ReadSectorsIsAllOrNothing) {
    std::string img = dir.file("f.img");
    const std::string data = pattern(4 * 512 + 100);
    vtest::writeFile(img, data);
    int fd = open(img.c_str(), O_RDONLY);
    std::vector<unsigned char> buffer(8 * 512);
    // The arguments are descriptor, block size, count and starting sector: 2 sectors from sector 1
    // seek to 512 and return 1024 bytes.
    EXPECT_EQ(provider.readSectors(fd, 512, 2, 1, buffer.data()), 1024);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 1024), data.substr(512, 1024));
    EXPECT_TRUE(trace.has("LinuxVMProvider::readSectors perform seek to 512 ***********\n"));
    // Starting at sector 4 seeks to 2048 with only 100 bytes left; a short read counts as failure
    // (-1), not as a partial result.
    EXPECT_EQ(provider.readSectors(fd, 512, 1, 4, buffer.data()), -1); // only 100 bytes left
    EXPECT_TRUE(trace.has("LinuxVMProvider::readSectors Error: readSectors failed\n"));
    // A block size of 0, a negative count and descriptor 0 each give -1.
    EXPECT_EQ(provider.readSectors(fd, 0, 1, 0, buffer.data()), -1);
    EXPECT_EQ(provider.readSectors(fd, 512, 1, -1, buffer.data()), -1);
    EXPECT_EQ(provider.readSectors(0, 512, 1, 0, buffer.data()), -1);
    close(fd);
}

TEST_F(MediaIo, WritesCompletelyAtTheSoughtPosition) {
    std::string img = dir.file("usb.img");
    vtest::writeFile(img, std::string(64 * 512, '\0'));
    LocalDevice usb(manager, 0, FLOPPY_IMAGE, img);
    usb.setBlockSize(512);
    // The type is set before openDrive, matching the order the scripted provider checks for
    // LocalDevice::openDevice.
    provider.setType(FLOPPY_IMAGE);
    usb.setFileHandle(provider.openDrive(img, true, false));
    ASSERT_TRUE(usb.isFileHandleValid());

    std::string data = pattern(4 * 512);
    // seekDrive returns the new position, 8 × 512 = 4096; the write then lands there, 4 × 512 =
    // 2048 bytes.
    ASSERT_EQ(provider.seekDrive(usb.getFileHandle(), 8LL * 512), 8 * 512);
    testing::internal::CaptureStderr();
    EXPECT_EQ(provider.writeDrive(usb, 8, 4, reinterpret_cast<unsigned char*>(&data[0])), 2048);
    // A complete write prints nothing to stderr; the partial-write test shows what a shortfall
    // prints.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(trace.has("LinuxVMProvider::writeDrive called\n"));
    provider.closeDrive(usb.getFileHandle());
    EXPECT_EQ(vtest::readFile(img).substr(8 * 512, 2048), data);
    // The write replaced bytes in place: the file is still 64 × 512 = 32768 bytes.
    EXPECT_EQ(vtest::readFile(img).size(), 64u * 512);
}

TEST_F(MediaIo, ReportsPartialAndFailedWrites) {
    LocalDevice usb(manager, 0, FLOPPY, "pipe");
    usb.setBlockSize(1024);
    std::vector<unsigned char> data(256 * 1024, 0x5A);

    // A non-blocking pipe takes what fits in its buffer and then refuses the rest.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    // The pipe's buffer size is the most a non-blocking write can place; it is checked to be below
    // the 262144 bytes offered, so writeDrive must stop short and return exactly `room`.
    int room = fcntl(ends[1], F_GETPIPE_SZ);
    ASSERT_GT(room, 0);
    ASSERT_LT(room, 256 * 1024);
    usb.setFileHandle(ends[1]);
    testing::internal::CaptureStderr();
    EXPECT_EQ(provider.writeDrive(usb, 0, 256, data.data()), room);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("writeDrive:: "), std::string::npos);
    close(ends[0]);
    close(ends[1]);

    // A full device takes nothing.
    int full = open("/dev/full", O_WRONLY);
    if (full > 0) {
        usb.setFileHandle(full);
        testing::internal::CaptureStderr();
        EXPECT_EQ(provider.writeDrive(usb, 0, 1, data.data()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "writeDrive:: No space left on device\n");
        close(full);
    }
    // Null data, a negative count and handle 0 each return 0 without writing.
    EXPECT_EQ(provider.writeDrive(usb, 0, 1, nullptr), 0);
    EXPECT_EQ(provider.writeDrive(usb, 0, -1, data.data()), 0);
    usb.setFileHandle(0);
    EXPECT_EQ(provider.writeDrive(usb, 0, 1, data.data()), 0);
}

// Whole blocks only, rounded down: 1474560 / 512 = 2880, 1000000 / 2048 = 488, 2047 / 2048 = 0,
// and an empty file gives 0.
TEST_F(MediaIo, FileSizesInWholeBlocks) {
    struct Case {
        size_t bytes;
        int blockSize;
        int blocks;
    };
    for (const Case& c : std::vector<Case>{{1474560, 512, 2880}, {1000000, 2048, 488},
                                           {2047, 2048, 0}, {0, 512, 0}}) {
        std::string file = dir.file("size.img");
        vtest::writeFile(file, std::string(c.bytes, 'z'));
        EXPECT_EQ(provider.getFileSize(file, c.blockSize), c.blocks) << c.bytes;
    }
    // A block size of 0 and a directory throw; a missing file throws its own path as a
    // std::string.
    EXPECT_THROW(provider.getFileSize(dir.file("size.img"), 0), std::string);
    EXPECT_THROW(provider.getFileSize(dir.path(), 512), std::string);
    try {
        provider.getFileSize(dir.file("none.img"), 512);
        ADD_FAILURE() << "no exception";
    } catch (const std::string& path) {
        EXPECT_EQ(path, dir.file("none.img"));
    }
    EXPECT_TRUE(trace.has("LinuxVMProvider::getFileSize  failed to open " + dir.file("none.img") + "\n"));

    // Sizes beyond 32 bits are measured in 64 bits.
    std::string sparse = dir.file("sparse.img");
    int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
    // A sparse 5 GiB file (5368709120 bytes): / 512 = 10485760, / 2048 = 2621440, while / 1 would
    // exceed 2147483647, the largest int, and throws.
    ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
    close(fd);
    EXPECT_EQ(provider.getFileSize(sparse, 512), 10485760);
    EXPECT_EQ(provider.getFileSize(sparse, 2048), 2621440);
    EXPECT_THROW(provider.getFileSize(sparse, 1), std::string) << "more blocks than an int holds";
}

TEST(CdTocLayout, TracksAndLeadOut) {
    // The constructor takes the first and last track numbers that appear in the header.
    CdToc toc(1, 2);
    ASSERT_TRUE(toc.add(1, 4, 1, 0));
    ASSERT_TRUE(toc.add(1, 0, 2, 300000));
    ASSERT_TRUE(toc.add(1, 0, 0xAA, 1144544));
    unsigned char out[CdToc::kMaxLength];
    // A 4-byte header plus 8 bytes for each of the 3 entries makes 28; the length field holds 0x1A
    // = 26, leaving out its own two bytes. 300000 = 0x000493E0 and 1144544 = 0x001176E0.
    ASSERT_EQ(toc.finish(out), 28);
    const std::vector<unsigned char> expected = {
        0x00, 0x1A, 0x01, 0x02,                          // data length, first, last track
        0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, // ADR high nibble, CONTROL low
        0x00, 0x10, 0x02, 0x00, 0x00, 0x04, 0x93, 0xE0, // LBA big-endian
        0x00, 0x10, 0xAA, 0x00, 0x00, 0x11, 0x76, 0xE0};
    EXPECT_EQ(std::vector<unsigned char>(out, out + 28), expected);

    // 99 tracks plus the lead-out make 100 entries: 4 + 100 × 8 = 804 bytes, so the next add is
    // refused and the length field reads 802.
    CdToc full(1, 99);
    for (int t = 1; t <= 99; ++t)
        ASSERT_TRUE(full.add(1, 4, t, t * 1000));
    ASSERT_TRUE(full.add(1, 4, 0xAA, 200000));
    EXPECT_FALSE(full.add(1, 4, 0xAA, 0)) << "804 bytes hold 99 tracks and the lead-out";
    EXPECT_EQ(full.finish(out), 804);
    EXPECT_EQ(out[0] << 8 | out[1], 802);
}

TEST_F(MediaIo, DriverRequestsOnThingsThatAreNotDrives) {
    std::string plain = dir.file("plain");
    vtest::writeFile(plain, "data");
    LocalDevice cd(manager, 3, CD_DVD, plain);
    unsigned char toc[CdToc::kMaxLength];
    // A regular file rejects the CD table-of-contents ioctl, so getCdToc returns -1 after tracing
    // the device index 3.
    EXPECT_EQ(provider.getCdToc(cd, toc), -1);
    EXPECT_TRUE(trace.has("LinuxVMProvider::getCdToc getTableOfContents( 3 )\n"));
    EXPECT_TRUE(trace.has("LinuxVMProvider::getCdToc Error: ioctl CDROMREADTOCHDR\n"));

    // Both slots start at 7, to show what each call overwrites.
    int capacity[2] = {7, 7};
    EXPECT_EQ(provider.getCdCapacity(cd, capacity), 1);
    EXPECT_EQ(capacity[0], 7) << "left as it was when the size request fails";
    LocalDevice gone(manager, 3, CD_DVD, dir.file("gone"));
    // The path does not exist, so the open fails and both slots are zeroed, with 1 returned.
    EXPECT_EQ(provider.getFloppyCapacity(gone, capacity), 1);
    EXPECT_EQ(capacity[0], 0);
    EXPECT_EQ(capacity[1], 0);
    EXPECT_TRUE(trace.has("LinuxVMProvider::getCdCapacity unable to open drive.\n"));
    EXPECT_EQ(provider.getCdToc(gone, toc), -1);
    // Only the floppy driver is opened without O_NONBLOCK, so that it detects its medium: a
    // FIFO without a writer, on which such an open would wait for ever, is answered at once.
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LocalDevice pipe(manager, 3, FLOPPY, fifo);
    // The FIFO has no writer, yet the call returns 1 at once without tracing the floppy open.
    EXPECT_EQ(provider.getFloppyCapacity(pipe, capacity), 1);
    EXPECT_FALSE(trace.has("floppy drive " + fifo));

    // Tray ioctls on a regular file fail; eject also prints errno 25 and its text to stdout.
    EXPECT_EQ(provider.lockCd(plain), -1);
    EXPECT_EQ(provider.unLockCd(plain), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(provider.ejectCd(plain), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "eject error: 25 Inappropriate ioctl for device\n");
}
