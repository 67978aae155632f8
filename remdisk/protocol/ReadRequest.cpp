/*
 * Encodes and decodes the three s32 fields of a read request through one layout table, taking the
 * disk id from the header on decode.
 */
#include "protocol/ReadRequest.h"

constexpr MessageField<ReadRequest> ReadRequest::LAYOUT[] = {
    {s32At(0), &ReadRequest::offset},
    {s32At(4), &ReadRequest::blockCount},
    {s32At(8), &ReadRequest::maxBlocksPerPacket},
};
// The 12 payload bytes hold the fields at offsets 0, 4 and 8.
static_assert(fieldsEnd(ReadRequest::LAYOUT) == ReadRequest::PACKET_LENGTH - MEDPPacket::HEADER_SIZE,
              "the fields fill the payload");

ReadRequest::ReadRequest()
    : MEDPPacket(READ_REQUEST), remoteDiskId(0), offset(0), blockCount(0), maxBlocksPerPacket(0) {}

unsigned char* ReadRequest::encodePayload() { return encodeFields(*this, LAYOUT); }

void ReadRequest::decode(unsigned char* header, unsigned char* payload, int length) {
    remoteDiskId = decodeFields(*this, header, payload, length, LAYOUT);
}
