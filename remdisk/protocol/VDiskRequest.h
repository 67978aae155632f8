// Map request for a CD/DVD drive or ISO image (0x0210), carrying the medium's table of
// contents.
#pragma once

#include <vector>

#include "protocol/MapRequest.h"

class VDiskRequest : public MapRequest {
public:
    static constexpr int FIXED_PAYLOAD = 12;
    static constexpr int MAX_TOC = 0xFFFF;  // the TOC length field is 16 bits

    VDiskRequest();

    int getPacketLength() override { return HEADER_SIZE + FIXED_PAYLOAD + getTOCLength(); }
    unsigned char* encodePayload() override;
    // Controller side. Refuses a TOC length that runs past the payload.
    void decode(unsigned char* header, unsigned char* payload, int packetLength) override;

    // Copies length bytes from data + offset (at most MAX_TOC; nothing for a null pointer
    // or a negative length).
    void setTOC(const unsigned char* data, int offset, int length);

    int getTOCLength() const { return static_cast<int>(toc.size()); }
    const unsigned char* getTOC() const { return toc.data(); }

    // Fixed payload layout; the table of contents follows it.
    static const MessageField<VDiskRequest> LAYOUT[5];

private:
    int tocLength;  // the length field as last sent or received
    std::vector<unsigned char> toc;
};
