// Map request for a floppy or USB device or image (0x0211), with its geometry.
#pragma once

#include "protocol/MapRequest.h"

class VDiskRequest2 : public MapRequest {
public:
    static constexpr int PACKET_LENGTH = 26;

    VDiskRequest2();

    int getPacketLength() override { return PACKET_LENGTH; }
    unsigned char* encodePayload() override;
    void decode(unsigned char* header, unsigned char* payload, int packetLength) override;

    // A new capacity also replaces a received byte 9.
    void setCapacity(int v) override {
        capacity = v;
        receivedByte9 = -1;
    }
    void setCylinders(int v) { cylinders = v; }
    void setHeads(int v) { heads = v; }
    void setSectors(int v) { sectors = v; }

    // Byte 9 as sent or received.
    int getClampedCapacity() const;
    int getCylinders() const { return cylinders; }
    int getHeads() const { return heads; }
    int getSectors() const { return sectors; }

    // Payload layout. Byte 9 is received into receivedByte9 and sent as getClampedCapacity();
    // the request block limit is kept but not sent.
    static const MessageField<VDiskRequest2> LAYOUT[7];

private:
    int receivedByte9;  // -1 until decoded
    int cylinders;
    int heads;
    int sectors;
};
