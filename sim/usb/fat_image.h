// The virtual USB device's medium as a file: a FAT file system made with mkfs.vfat, and the
// image the host copied onto it read back with mtools, whether the file system sits in an
// image file or on a device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The device size that leaves room for an image of imageMiB (never less than minMiB): the
// file system takes its share, and the host shows sizes rounded to a tenth. 0 when the result
// is outside 1 to 4096 MiB.
uint32_t virtualUsbSizeMiB(uint32_t minMiB, unsigned imageMiB);

// A fresh, empty FAT file system of sizeMiB in the file at path (made or truncated).
bool makeFatImage(const std::string& path, uint32_t sizeMiB, std::string* error);

// "vantro_fw.bin" from the FAT file system in the file or device at path; scratch is a file
// name it may use on the way.
bool readFromFat(const std::string& path, const std::string& scratch, std::vector<uint8_t>* data,
                 std::string* error);

// A new temporary folder "vantro-usb-XXXXXX" under TMPDIR or /tmp.
bool makeTempFolder(std::string* dir, std::string* error);

} // namespace sim
