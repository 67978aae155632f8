// One packet of read data sent back to the controller (0x0300).
#pragma once

#include "protocol/BlockDataMessage.h"

class ReadResponse : public BlockDataMessage {
public:
    ReadResponse() : BlockDataMessage(READ_RESPONSE) {}

    std::string getDisplayMessage() override { return "Read Response"; }

    void setRemoteDistId(int v) { remoteDiskId = v; }  // the disk id
    // Copies length bytes from buffer + start (nothing for a null buffer or length <= 0).
    void setData(const unsigned char* buffer, int start, int length) {
        assignData(buffer ? buffer + start : nullptr, length);
    }
    // No copy: the packet carries length bytes at start of blocks and holds blocks until it
    // is released (see SharedBlocks for the order its packets must be sent in).
    void setData(SharedBlocks& blocks, int start, int length) { shareData(blocks, start, length); }
    // No copy either: the packet carries length bytes of file at position.
    void setData(SharedFile& file, int64_t position, int length) { shareFile(file, position, length); }
    const unsigned char* getData() const { return dataBytes(); }
    static int getFLAG_READONLY() { return 1; }
};
