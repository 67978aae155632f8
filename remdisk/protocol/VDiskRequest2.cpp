/*
 * Encodes and decodes the floppy/USB map request, whose whole payload LAYOUT describes. On decode,
 * byte 9 lands in receivedByte9. On encode, byte 9 is overwritten after the field pass: it takes
 * the received value, or the capacity clamped to 255 when nothing was received or setCapacity
 * reset it.
 */
#include "protocol/VDiskRequest2.h"

namespace {
constexpr WireField CLAMPED_CAPACITY = u8At(9);
}  // namespace

constexpr MessageField<VDiskRequest2> VDiskRequest2::LAYOUT[] = {
    {s32At(0), &VDiskRequest2::blockSize},
    {s32At(4), &VDiskRequest2::capacity},
    {u8At(8), &VDiskRequest2::driveFlags},
    {CLAMPED_CAPACITY, &VDiskRequest2::receivedByte9},
    {u16At(10), &VDiskRequest2::cylinders},
    {u8At(12), &VDiskRequest2::heads},
    {u8At(13), &VDiskRequest2::sectors},
};
static_assert(fieldsEnd(VDiskRequest2::LAYOUT) ==
                  VDiskRequest2::PACKET_LENGTH - MEDPPacket::HEADER_SIZE,
              "the fields fill the payload");

VDiskRequest2::VDiskRequest2()
    : MapRequest(VDISK_REQUEST2), receivedByte9(-1), cylinders(0), heads(0), sectors(0) {}

int VDiskRequest2::getClampedCapacity() const {
    if (receivedByte9 >= 0)
        return receivedByte9;
    // The capacity counts blocks and is taken as unsigned.
    return static_cast<unsigned int>(capacity) < 256u ? capacity : 255;
}

unsigned char* VDiskRequest2::encodePayload() {
    unsigned char* buf = encodeFields(*this, LAYOUT);
    // Byte 9 carries the received byte or else the capacity clamped to 255.
    CLAMPED_CAPACITY.put(buf, getClampedCapacity());
    return buf;
}

void VDiskRequest2::decode(unsigned char* header, unsigned char* payload, int length) {
    remoteDiskId = decodeFields(*this, header, payload, length, LAYOUT);
}
