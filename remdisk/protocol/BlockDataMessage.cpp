#include "protocol/BlockDataMessage.h"

#include <cstring>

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
        encodeInt(fixed, 0, offset);
        encodeInt(fixed, 4, blockCount);
        return fixed;
    }
    if (!wire)
        dataRoom(0);
    encodeInt(wire.get(), 0, offset);
    encodeInt(wire.get(), 4, blockCount);
    return wire.get();
}

unsigned char* BlockDataMessage::encodePayload() {
    unsigned char* buf = newPayload();
    if (shared) {
        // A copy leaves the shared bytes alone, whatever the order.
        encodeInt(buf, 0, offset);
        encodeInt(buf, 4, blockCount);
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
    MEDPPacket::decode(header, payload, length);
    requirePayload(length, FIXED_PAYLOAD);
    remoteDiskId = decodeShort(header, 10);
    offset = decodeInt(payload, 0);
    blockCount = decodeInt(payload, 4);
    const int carried = length - HEADER_SIZE;
    std::memcpy(dataRoom(carried - FIXED_PAYLOAD) - FIXED_PAYLOAD, payload, static_cast<size_t>(carried));
}
