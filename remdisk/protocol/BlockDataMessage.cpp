/*
 * Builds a block-data payload: a signed 32-bit offset and count followed by data bytes. The data
 * comes from an owned wire buffer, a slice of reference-counted SharedBlocks, or a byte range of a
 * reference-counted SharedFile that is read in only when the payload is encoded. Each setter drops
 * the previous source first. encodedPayload writes the fields in place ahead of the data, while
 * encodePayload copies everything into a buffer from newPayload. decode parses the fields and
 * keeps the received bytes in a fresh wire buffer.
 */
#include "protocol/BlockDataMessage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

constexpr MessageField<BlockDataMessage> BlockDataMessage::LAYOUT[] = {
    {s32At(0), &BlockDataMessage::offset},
    {s32At(4), &BlockDataMessage::blockCount},
};
static_assert(fieldsEnd(BlockDataMessage::LAYOUT) == BlockDataMessage::FIXED_PAYLOAD,
              "offset and count come before the data");

// HEADROOM bytes are allocated ahead of the capacity; a negative capacity becomes 0.
SharedBlocks::SharedBlocks(int capacity)
    : bytes(new unsigned char[size_t(HEADROOM) + size_t(capacity > 0 ? capacity : 0)]),
      size(capacity > 0 ? capacity : 0) {}

SharedBlocks* SharedBlocks::create(int capacity) { return new SharedBlocks(capacity); }

void SharedBlocks::release() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Only regular files are accepted. The descriptor is duplicated at 3 or above with close-on-exec,
// so the caller may close its own fd. Device and inode are recorded for sameFileAs.
SharedFile* SharedFile::create(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return nullptr;
    return new SharedFile(copy, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

SharedFile::~SharedFile() { ::close(fd); }

// Device and inode decide, so two descriptors opened on one file through different paths match.
bool SharedFile::sameFileAs(int other) const {
    struct stat st;
    return other >= 0 && ::fstat(other, &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<uint64_t>(st.st_dev) == device && static_cast<uint64_t>(st.st_ino) == inode;
}

int64_t SharedFile::size() const {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void SharedFile::release() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

BlockDataMessage::~BlockDataMessage() { dropSources(); }

void BlockDataMessage::dropSources() {
    if (shared)
        shared->release();
    if (file)
        file->release();
    shared = nullptr;
    sharedData = nullptr;
    file = nullptr;
    filePosition = 0;
    sharedLength = 0;
}

void BlockDataMessage::shareFile(SharedFile& source, int64_t position, int length) {
    // Retained before dropSources, so sharing the file this message already holds cannot drop its
    // count to zero and delete it.
    source.retain();
    dropSources();
    wire.reset();
    wireLength = 0;
    file = &source;
    filePosition = position;
    sharedLength = length > 0 ? length : 0;
}

const unsigned char* BlockDataMessage::encodedFixed() {
    putFields(fixed, *this, LAYOUT);
    return fixed;
}

void BlockDataMessage::loadFile() {
    SharedFile* source = file;
    source->retain();  // the message lets go of it for the room below
    const int fd = source->descriptor();
    const int64_t position = filePosition;
    const int length = sharedLength;
    unsigned char* room = dataRoom(length);
    int got = 0;
    while (got < length) {
        // pread leaves the descriptor's offset alone, so messages sharing one descriptor do not
        // disturb each other.
        ssize_t n = ::pread(fd, room + got, static_cast<size_t>(length - got), position + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<int>(n);
    }
    source->release();
    // A short read throws; by then dataRoom has let go of the file, so the message holds only the
    // wire buffer.
    if (got < length)
        throw "Read of the medium failed.";
}

void BlockDataMessage::shareData(SharedBlocks& blocks, int start, int length) {
    // Retained before dropSources for the same reason as in shareFile.
    blocks.retain();
    dropSources();
    wire.reset();
    wireLength = 0;
    shared = &blocks;
    sharedData = blocks.data() + start;
    sharedLength = length;
}

void BlockDataMessage::assignData(const unsigned char* buffer, int length) {
    dropSources();
    if (!buffer || length <= 0) {
        wire.reset();
        wireLength = 0;
        return;
    }
    std::memcpy(dataRoom(length), buffer, static_cast<size_t>(length));
}

unsigned char* BlockDataMessage::dataRoom(int length) {
    dropSources();
    // With the layout's two 4-byte fields, a length of 512 gives a wireLength of 520.
    wireLength = FIXED_PAYLOAD + (length > 0 ? length : 0);
    wire.reset(new unsigned char[static_cast<size_t>(wireLength)]);
    return wire.get() + FIXED_PAYLOAD;
}

const unsigned char* BlockDataMessage::encodedPayload() {
    // Sent the usual way after all: the file's bytes are read in.
    if (file)
        loadFile();
    if (shared) {
        // The FIXED_PAYLOAD bytes just before the slice are overwritten, so they must lie inside
        // the block buffer, such as its headroom.
        unsigned char* fixed = sharedData - FIXED_PAYLOAD;
        putFields(fixed, *this, LAYOUT);
        return fixed;
    }
    // A message without data still encodes its fields, in a buffer holding only them.
    if (!wire)
        dataRoom(0);
    putFields(wire.get(), *this, LAYOUT);
    return wire.get();
}

unsigned char* BlockDataMessage::encodePayload() {
    if (file)
        loadFile();
    unsigned char* buf = newPayload();
    if (shared) {
        // A copy leaves the shared bytes alone, whatever the order.
        putFields(buf, *this, LAYOUT);
        if (sharedLength > 0)
            std::memcpy(buf + FIXED_PAYLOAD, sharedData, static_cast<size_t>(sharedLength));
        return buf;
    }
    const unsigned char* encoded = encodedPayload();
    if (buf)
        std::memcpy(buf, encoded, static_cast<size_t>(wireLength));
    return buf;
}

void BlockDataMessage::decode(unsigned char* header, unsigned char* payload, int length) {
    remoteDiskId = decodeFields(*this, header, payload, length, LAYOUT);
    const int carried = length - HEADER_SIZE;
    // carried covers the fields and the data, so a length of HEADER_SIZE + 8 + 2048 reserves 2048
    // data bytes and copies all 2056 to the start of the buffer.
    std::memcpy(dataRoom(carried - FIXED_PAYLOAD) - FIXED_PAYLOAD, payload, static_cast<size_t>(carried));
}
