#include "protocol/BlockDataMessage.h"

#include <cstring>

constexpr MessageField<BlockDataMessage> BlockDataMessage::LAYOUT[] = {
    {s32At(0), &BlockDataMessage::offset},
    {s32At(4), &BlockDataMessage::blockCount},
};
static_assert(fieldsEnd(BlockDataMessage::LAYOUT) == BlockDataMessage::FIXED_PAYLOAD,
              "offset and count come before the data");

SharedBlocks::SharedBlocks(int capacity)
    : bytes(new unsigned char[size_t(HEADROOM) + size_t(capacity > 0 ? capacity : 0)]),
      size(capacity > 0 ? capacity : 0) {}

SharedBlocks* SharedBlocks::create(int capacity) { return new SharedBlocks(capacity); }

void SharedBlocks::release() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

BlockDataMessage::~BlockDataMessage() {
    if (shared)
        shared->release();
}

void BlockDataMessage::shareData(SharedBlocks& blocks, int start, int length) {
    blocks.retain();
    if (shared)
        shared->release();
    wire.reset();
    wireLength = 0;
    shared = &blocks;
    sharedData = blocks.data() + start;
    sharedLength = length;
}

void BlockDataMessage::assignData(const unsigned char* buffer, int length) {
    if (shared) {
        shared->release();
        shared = nullptr;
        sharedData = nullptr;
        sharedLength = 0;
    }
    if (!buffer || length <= 0) {
        wire.reset();
        wireLength = 0;
        return;
    }
    std::memcpy(dataRoom(length), buffer, static_cast<size_t>(length));
}

unsigned char* BlockDataMessage::dataRoom(int length) {
    if (shared) {
        shared->release();
        shared = nullptr;
        sharedData = nullptr;
        sharedLength = 0;
    }
    wireLength = FIXED_PAYLOAD + (length > 0 ? length : 0);
    wire.reset(new unsigned char[static_cast<size_t>(wireLength)]);
    return wire.get() + FIXED_PAYLOAD;
}

const unsigned char* BlockDataMessage::encodedPayload() {
    if (shared) {
        unsigned char* fixed = sharedData - FIXED_PAYLOAD;
        putFields(fixed, *this, LAYOUT);
        return fixed;
    }
    if (!wire)
        dataRoom(0);
    putFields(wire.get(), *this, LAYOUT);
    return wire.get();
}

unsigned char* BlockDataMessage::encodePayload() {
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
    std::memcpy(dataRoom(carried - FIXED_PAYLOAD) - FIXED_PAYLOAD, payload, static_cast<size_t>(carried));
}
