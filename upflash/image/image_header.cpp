/*
 * Decodes the fixed little-endian layout of an image header into an IMAGE_HEADER record and checks
 * it. read_image_header fills the global image_header, while valid_file_header parses into a local
 * record, so checking a file leaves the global untouched. The checks take the partition entries
 * straight from the raw bytes, since the record does not hold them. image_revision and
 * image_has_bootloader_versions read only a parsed record.
 */
#include "image/image_header.h"

#include "cli/console.h"
#include "cli/result_codes.h"
#include "image/crc32.h"

#include <cstdio>
#include <cstring>

// read_image_header overwrites every field of this record except fileLength.
IMAGE_HEADER image_header;

// Four bytes are assembled little-endian, so 00 10 00 00 gives 0x1000 (4096); any other count
// returns the single byte data[0].
uint32_t read_data_from_file(const uint8_t* data, int count) {
    if (count == 4)
        return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
               static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    return data[0];
}

namespace {

// Fills h from the header bytes, all but the file length (which comes from the file system).
void parse_image_header(const uint8_t* bytes, IMAGE_HEADER& h) {
    h.crc = read_data_from_file(bytes + 0, 4);
    h.headerVersion = bytes[4];
    h.imageType = bytes[5];
    h.partitionCount = bytes[6];
    h.reserved = bytes[7];
    h.major = bytes[8];
    h.minor = bytes[9];
    h.revision[0] = bytes[10];
    h.revision[1] = bytes[11];
    h.imageLength = read_data_from_file(bytes + 12, 4);
    std::memcpy(h.bootloader1, bytes + 16, 4);
    std::memcpy(h.bootloader2, bytes + 20, 4);
    std::memcpy(h.boardType, bytes + 24, 4);
    h.reservedWord = read_data_from_file(bytes + 28, 4);
    // The stored CRC covers everything after its own four bytes, so it is computed from offset 4
    // to the end of the header.
    h.computedCrc = calculate_crc(bytes + 4, IMAGE_HEADER_SIZE - 4);
}

// Size field of partition entry i (bytes 4 to 7 of the entry).
uint32_t partition_size(const uint8_t* bytes, int i) {
    return read_data_from_file(bytes + IMAGE_PARTITION_OFFSET + IMAGE_PARTITION_ENTRY_SIZE * i + 4, 4);
}

int fail(char* text, const char* message) {
    std::snprintf(text, IMAGE_HEADER_TEXT_SIZE, "%s", message);
    return RC_ERROR_IN_FILE;
}

bool known_board_type(const uint8_t* board) {
    return std::memcmp(board, "MRKA", 4) == 0 || std::memcmp(board, "MRKB", 4) == 0;
}

// The checks on a parsed header; the partition entries, which the record does not hold,
// are read from the header bytes.
int check_image_header(int* cls, char* text, const IMAGE_HEADER& h, const uint8_t* bytes) {
    *cls = PRT_ERROR;
    text[0] = '\0';
    // The first failing check decides both the result and the message.
    if (h.crc != h.computedCrc)
        return fail(text, "\r   invalid head CRC !! \n");
    if (h.headerVersion != IMAGE_SUPPORTED_HEADER_VERSION)
        return fail(text, "\r   invalid head version !! \n");
    if (h.imageType != IMAGE_TYPE_CONTROLLER)
        return fail(text, "\r   invalid image type !! \n");
    bool board_warning = false;
    // An unknown board type only warns: the checks go on, a later failure overwrites the warning
    // with its own message, and otherwise the header still passes.
    if (!known_board_type(h.boardType)) {
        std::snprintf(text, IMAGE_HEADER_TEXT_SIZE, "%s", "   Warning: invalid board type! \n");
        board_warning = true;
    }
    if (h.reserved != 0 || h.reservedWord != 0)
        return fail(text, "\r   invalid reserved byte !! \n");
    // Entries beyond the header's 512 bytes cannot be checked: such a count is refused.
    if (h.partitionCount > IMAGE_MAX_PARTITIONS)
        return fail(text, "\r   invalid partition size !! \n");
    for (int i = 0; i < h.partitionCount; ++i)
        if (partition_size(bytes, i) == 0)
            return fail(text, "\r   invalid partition size !! \n");
    // A header that drew the board warning succeeds with class PRT_NORMAL and keeps the warning
    // text; a clean one gets class PRT_DEBUG and "OK".
    if (board_warning) {
        *cls = PRT_NORMAL;
    } else {
        *cls = PRT_DEBUG;
        std::snprintf(text, IMAGE_HEADER_TEXT_SIZE, "%s", "OK\n");
    }
    return RC_SUCCESS;
}

} // namespace

void read_image_header(const uint8_t* bytes) { parse_image_header(bytes, image_header); }

int valid_file_header(int* cls, char* text, const uint8_t* bytes) {
    IMAGE_HEADER parsed = {};
    parse_image_header(bytes, parsed);
    return check_image_header(cls, text, parsed, bytes);
}

uint16_t image_revision(const IMAGE_HEADER* header) {
    // revision[0] is the low byte: {0x34, 0x12} gives 0x1234.
    return static_cast<uint16_t>(header->revision[0] | header->revision[1] << 8);
}

bool image_has_bootloader_versions(const IMAGE_HEADER* header) {
    // With two or fewer partitions the bootloader fields are ignored; otherwise any nonzero byte
    // in either field counts.
    if (header->partitionCount <= 2)
        return false;
    for (int i = 0; i < 4; ++i)
        if (header->bootloader1[i] || header->bootloader2[i])
            return true;
    return false;
}
