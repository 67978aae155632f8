// Controller asks for blocks of a virtual disk (0x8300).
#pragma once

#include "protocol/MEDPPacket.h"

class ReadRequest : public MEDPPacket {
public:
    static constexpr int PACKET_LENGTH = 24;

    ReadRequest();

    std::string getDisplayMessage() override { return "Read Request"; }
    // Always 24, even after decoding a header that states another length.
    int getPacketLength() override { return PACKET_LENGTH; }
    // The disk id travels in header bytes 10-11, not in the payload.
    unsigned char* encodeHeader() override { return encodeHeaderWithDisk(remoteDiskId); }
    unsigned char* encodePayload() override;
    void decode(unsigned char* header, unsigned char* payload, int packetLength) override;

    int getRemoteDiskId() const { return remoteDiskId; }
    int getOffset() const { return offset; }
    int getBlockCount() const { return blockCount; }
    int getMaxBlocksPerPacket() const { return maxBlocksPerPacket; }
    void setRemoteDiskId(int v) { remoteDiskId = v; }
    void setOffset(int v) { offset = v; }
    void setBlockCount(int v) { blockCount = v; }
    void setMaxBlocksPerPacket(int v) { maxBlocksPerPacket = v; }

    // Payload layout: first block, block count, most blocks per response packet.
    static const MessageField<ReadRequest> LAYOUT[3];

private:
    // Set only from the header on decode; it is not part of LAYOUT.
    int remoteDiskId;
    int offset;
    int blockCount;
    // Caps how many blocks each response packet may carry; sent at payload offset 8.
    int maxBlocksPerPacket;
};
