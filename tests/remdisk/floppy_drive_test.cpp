// A real floppy drive (the guest rig's, holding a 1.44 MB FAT floppy; tests/guest): registered
// once on a drive nothing has opened yet, it is described by its medium. The floppy driver
// learns the medium's format only on a blocking open; measured before that, the drive gives 8
// sectors and the geometry 0 cylinders. Skips where no such drive is named.
// VANTRO_FLOPPY_FIRST=read-only registers it read-only first (no parameter reset through a
// writable handle then detects the medium by the way); otherwise writable first.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "devices/DeviceManager.h"
#include "devices/DeviceTypes.h"
#include "devices/LocalDevice.h"

namespace {

TEST(FloppyDrive, RegisteredOnceItIsDescribedByItsMedium) {
    const char* drive = std::getenv("VANTRO_FLOPPY_DRIVE");
    if (!drive || !*drive)
        GTEST_SKIP() << "no real floppy drive named in VANTRO_FLOPPY_DRIVE (the guest rig names one)";
    const char* first = std::getenv("VANTRO_FLOPPY_FIRST");
    const bool readOnlyFirst = first && std::string(first) == "read-only";
    for (bool writable : {!readOnlyFirst, readOnlyFirst}) {
        SCOPED_TRACE(writable ? "writable" : "read-only");
        DeviceManager manager;
        LocalDevice fd(manager, 0, FLOPPY, drive);
        fd.setWritable(writable);
        ASSERT_NO_THROW(manager.addLocalDevice(fd));
        // What the registration measured, marked known: getCapacity does not measure again.
        EXPECT_TRUE(fd.arePropertiesKnown());
        EXPECT_EQ(fd.getCapacity(), 2880);
        EXPECT_EQ(fd.getBlockSize(), 512);
        EXPECT_EQ(fd.getCylinders(), 80);
        EXPECT_EQ(fd.getHeads(), 2);
        EXPECT_EQ(fd.getSectors(), 18);
        EXPECT_EQ(fd.isWritable(), writable);
    }
}

} // namespace
