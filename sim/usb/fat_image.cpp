/*
 * Creates, sizes and reads the FAT image behind the loop-device virtual USB. A file is made at the
 * chosen size and formatted by mkfs.vfat. Later, the image file is copied out of it with mcopy
 * into a scratch file and read into memory. External tools run through runTool.
 */
#include "usb/fat_image.h"

#include "usb/tool_run.h"
#include "usb/virtual_usb.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace sim {

namespace {

// Strips blanks and line ends at both ends; a string of only blanks gives an empty one.
std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    const size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The FAT signature left by fusefat (and other writers) upsets mtools' strict checks; the
// file system itself is sound.
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1"};

} // namespace

uint32_t virtualUsbSizeMiB(uint32_t minMiB, unsigned imageMiB) {
    // Leaves an eighth plus 2 MiB of headroom over the image, so a 100 MiB image needs 100 + 12 +
    // 2 = 114 MiB unless minMiB is larger. The sum is done in 64 bits so it cannot wrap; a zero
    // minMiB or more than 4096 MiB yields 0.
    const uint64_t wanted = std::max<uint64_t>(minMiB, uint64_t(imageMiB) + imageMiB / 8 + 2);
    return minMiB == 0 || wanted > 4096 ? 0 : static_cast<uint32_t>(wanted);
}

bool makeFatImage(const std::string& path, uint32_t sizeMiB, std::string* error) {
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    // ftruncate sets the full size without writing any data, and O_TRUNC discards an earlier image
    // at the same path.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(sizeMiB) * 1024 * 1024) != 0) {
        *error = "cannot create the virtual USB image " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    close(fd);
    const ToolResult mkfs = runTool({"mkfs.vfat", "-n", "VANTROUSB", path});
    if (mkfs.status != 0) {
        *error = "mkfs.vfat failed: " + trimmed(mkfs.output);
        return false;
    }
    return true;
}

bool readFromFat(const std::string& path, const std::string& scratch, std::vector<uint8_t>* data,
                 std::string* error) {
    data->clear();
    // Removed first so a stale scratch copy is never read as the result; it is removed again
    // afterwards in every case.
    unlink(scratch.c_str());
    const ToolResult copy =
        runTool({"mcopy", "-n", "-i", path, std::string("::") + kVirtualUsbImageName, scratch}, 60000, kMtoolsEnv);
    bool ok = copy.status == 0;
    if (ok) {
        std::ifstream in(scratch, std::ios::binary);
        ok = static_cast<bool>(in);
        if (ok) data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Success needs mcopy to exit with 0, the scratch file to open and no read error; on
        // failure the buffer is cleared so no partial data reaches the caller.
        ok = ok && !in.bad();
    }
    unlink(scratch.c_str());
    if (!ok) {
        *error = std::string(kVirtualUsbImageName) + " could not be read from the virtual USB device: " +
                 trimmed(copy.output);
        data->clear();
    }
    return ok;
}

bool makeTempFolder(std::string* dir, std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantro-usb-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        *error = "cannot create a folder for the virtual USB image: " + std::string(std::strerror(errno));
        return false;
    }
    *dir = buf.data();
    return true;
}

} // namespace sim
