/*
 * Implements the shared test helpers. ConsoleCapture points the console layer at three anonymous
 * temporary files: the input file is preloaded with text, and the two output files are read back
 * from their start. resetModules calls each module's set-up function to return it to its start-up
 * state. makeHeader lays out a 512-byte little-endian image header and stores a zlib CRC-32 in its
 * first four bytes; makeImageFile pads or cuts that header to a given size. Argv keeps its strings
 * alive behind a null-terminated char* array.
 */
#include "upflash_fixtures.h"

#include "cli/config_file.h"
#include "cli/console.h"
#include "cli/logger.h"
#include "cli/options.h"
#include "image/devices.h"
#include "report/update_package.h"
#include "update/fw_update_param.h"

#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace upftest {

namespace {

FILE* makeTemp() {
    FILE* f = std::tmpfile();
    if (!f) throw std::runtime_error("tmpfile failed");
    return f;
}

// pread takes an absolute offset, so the stream's own position is left alone; the fflush first
// hands buffered writes to the descriptor. The loop ends on end of file or on an error.
std::string readFrom(FILE* f, off_t from) {
    std::fflush(f);
    std::string data;
    char buf[4096];
    for (;;) {
        ssize_t n = pread(fileno(f), buf, sizeof buf, from + static_cast<off_t>(data.size()));
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

void putLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Least significant byte first: 0x12345678 at offset 12 gives bytes 78 56 34 12.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

ConsoleCapture::ConsoleCapture(const std::string& input)
    : out_(makeTemp()), err_(makeTemp()), in_(makeTemp()) {
    std::fwrite(input.data(), 1, input.size(), in_);
    // Rewinding makes the console's first read start at the input's first byte; empty input
    // reaches end of file at once.
    std::rewind(in_);
    console_set_streams(out_, err_, in_);
}

ConsoleCapture::~ConsoleCapture() {
    // Detaches the streams before closing them, so the console layer holds no closed FILE*.
    console_set_streams(nullptr, nullptr, nullptr);
    std::fclose(out_);
    std::fclose(err_);
    std::fclose(in_);
}

std::string ConsoleCapture::out() const { return readFrom(out_, 0); }
std::string ConsoleCapture::err() const { return readFrom(err_, 0); }

std::string ConsoleCapture::unreadInput() const {
    std::string rest;
    int c;
    while ((c = std::fgetc(in_)) != EOF) rest.push_back(static_cast<char>(c));
    return rest;
}

void resetModules() {
    print_constructor();
    options_constructor();
    fw_update_constructor();
    image_constructor();
    initial_config();
    Logger::LogLevel(0);
    if (CKestrelUpdatePackage* kup = CKestrelUpdatePackage::Instance())
        kup->Reset();
}

std::vector<uint8_t> makeHeader(const ImageFields& s) {
    std::vector<uint8_t> b(512, 0);
    b[4] = s.headerVersion;
    b[5] = s.imageType;
    b[6] = s.partitionCount;
    b[7] = s.reserved;
    b[8] = s.major;
    b[9] = s.minor;
    b[10] = static_cast<uint8_t>(s.revision & 0xFF);
    b[11] = static_cast<uint8_t>(s.revision >> 8);
    putLE32(b, 12, s.imageLength);
    for (int i = 0; i < 4; ++i) {
        b[16 + i] = s.bootloader1[i];
        b[20 + i] = s.bootloader2[i];
        b[24 + i] = i < static_cast<int>(s.boardType.size()) ? static_cast<uint8_t>(s.boardType[i]) : 0;
    }
    putLE32(b, 28, s.reservedWord);
    // Each entry takes 12 bytes from offset 32, and the bound allows at most 40 entries. With the
    // default count of 3 and no sizes given, the sizes are 0x10000, 0x20000 and 0x30000.
    for (int i = 0; i < s.partitionCount && 32 + 12 * i + 12 <= 512; ++i) {
        uint32_t size = i < static_cast<int>(s.partitionSizes.size()) ? s.partitionSizes[i]
                                                                     : 0x10000u * (i + 1);
        putLE32(b, 32 + 12 * i, 0x1000u * i);   // not interpreted
        putLE32(b, 36 + 12 * i, size);
        putLE32(b, 40 + 12 * i, 0xA5A5A5A5u);   // not interpreted
    }
    // The CRC covers bytes 4 to 511 once every field is written. Flipping bit 0 guarantees a
    // mismatch when correctCrc is false.
    uint32_t crc = static_cast<uint32_t>(crc32(0L, b.data() + 4, 508));
    putLE32(b, 0, s.correctCrc ? crc : crc ^ 0x1u);
    return b;
}

std::string makeImageFile(const ImageFields& fields, size_t totalSize) {
    std::vector<uint8_t> h = makeHeader(fields);
    std::string file(h.begin(), h.end());
    // A totalSize below 512 truncates the header; a larger one pads it with 0x5A bytes.
    file.resize(totalSize, '\x5A');
    return file;
}

Argv::Argv(const std::vector<std::string>& args) : strings_(args) {
    strings_.insert(strings_.begin(), "upflash");
    // The pointers refer to the buffers held in strings_, which is not modified after this, so the
    // pointers stay valid.
    for (auto& s : strings_) ptrs_.push_back(&s[0]);
    ptrs_.push_back(nullptr);
}

bool kernelMountsFat() {
    std::ifstream in("/proc/filesystems");
    std::string line;
    while (std::getline(in, line))
        if (line.size() >= 5 && line.compare(line.size() - 5, 5, "\tvfat") == 0)
            return true;
    return false;
}

const char* const kNeedsKernelFat =
    "this kernel cannot mount FAT; the test runs in the guest rig (tests/guest, scripts/test.sh guest)";

} // namespace upftest
