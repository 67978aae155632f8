/*
 * Encodes and decodes the single status field through its layout table; decode also takes the disk
 * id from header bytes 10-11.
 */
#include "protocol/DiskStatusMessage.h"

constexpr MessageField<DiskStatusMessage> DiskStatusMessage::LAYOUT[] = {
    {s32At(0), &DiskStatusMessage::status},
};
// The payload is 16 - 12 = 4 bytes, exactly one s32 field.
static_assert(fieldsEnd(DiskStatusMessage::LAYOUT) ==
                  DiskStatusMessage::PACKET_LENGTH - MEDPPacket::HEADER_SIZE,
              "the status is the whole payload");

unsigned char* DiskStatusMessage::encodePayload() { return encodeFields(*this, LAYOUT); }

void DiskStatusMessage::decode(unsigned char* header, unsigned char* payload, int length) {
    remoteDiskId = decodeFields(*this, header, payload, length, LAYOUT);
}
