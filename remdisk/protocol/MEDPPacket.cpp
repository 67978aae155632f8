/*
 * Builds the 12-byte header (magic, length, type), reads type and length back, and gives
 * subclasses payload allocation and the short-payload check they decode with.
 */
#include "protocol/MEDPPacket.h"

#include <cstring>

const char* const MEDPPacket::SHORT_PAYLOAD = "MEDP packet too short for its message type.";

MEDPPacket::MEDPPacket(int type) : packetType(type), packetLength(0) {}

MEDPPacket::~MEDPPacket() = default;

// Reads only the header; subclass decoders call this first and then read the payload themselves.
void MEDPPacket::decode(unsigned char* header, unsigned char* payload, int length) {
    decodeHeader(header);
}

int MEDPPacket::getPacketLength() { return packetLength; }

int MEDPPacket::getPayloadLength() { return getPacketLength() - HEADER_SIZE; }

unsigned char* MEDPPacket::encodeHeader() {
    return encodeHeader(static_cast<short>(packetType), getPacketLength());
}

void MEDPPacket::decodeHeader(unsigned char* header) {
    packetType = TYPE_FIELD.get(header);
    packetLength = LENGTH_FIELD.get(header);
}

unsigned char* MEDPPacket::encodeHeader(short type, int length) {
    unsigned char* buf = new unsigned char[HEADER_SIZE]();
    std::memcpy(buf, "MEDP", 4);
    LENGTH_FIELD.put(buf, length);
    TYPE_FIELD.put(buf, type);
    // GET_VDISK_INFO names no disk, so its disk id becomes 0xFFFF; other types keep 0 unless
    // encodeHeaderWithDisk overwrites it.
    if (static_cast<unsigned short>(type) == GET_VDISK_INFO)
        DISK_ID_FIELD.put(buf, 0xFFFF);
    return buf;
}

unsigned char* MEDPPacket::encodeHeaderWithDisk(int diskId) {
    unsigned char* buf = MEDPPacket::encodeHeader();
    DISK_ID_FIELD.put(buf, diskId);
    return buf;
}

unsigned char* MEDPPacket::newPayload() {
    int n = getPayloadLength();
    return n > 0 ? new unsigned char[n]() : nullptr;
}

// Example: a 24-byte packet has 12 payload bytes, so needing 13 throws SHORT_PAYLOAD.
void MEDPPacket::requirePayload(int length, int needed) {
    if (length - HEADER_SIZE < needed)
        throw SHORT_PAYLOAD;
}

void MEDPPacket::encodeString(unsigned char* buf, int pos, const char* s) {
    // Copies strlen(s) bytes without the terminating zero; the caller must provide the room.
    std::memcpy(buf + pos, s, std::strlen(s));
}
