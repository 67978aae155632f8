// What the two map requests share: the disk id in the header and, at the start of the
// payload, the medium's block size, capacity and drive flags. VDiskRequest (CD/DVD, with the
// table of contents) and VDiskRequest2 (floppy/USB, with the geometry) use it.
#pragma once

#include "protocol/MEDPPacket.h"

class MapRequest : public MEDPPacket {
public:
    std::string getDisplayMessage() override { return "Map Request"; }
    unsigned char* encodeHeader() override { return encodeHeaderWithDisk(remoteDiskId); }

    void setRemoteDiskId(int v) { remoteDiskId = v; }
    void setBlockSize(int v) { blockSize = v; }
    virtual void setCapacity(int v) { capacity = v; }
    void setDriveFlags(unsigned char v) { driveFlags = v; }
    void setRequestBlockLimit(int v) { requestBlockLimit = v; }

    int getRemoteDiskId() const { return remoteDiskId; }
    int getBlockSize() const { return blockSize; }
    int getCapacity() const { return capacity; }
    unsigned char getDriveFlags() const { return static_cast<unsigned char>(driveFlags); }
    int getRequestBlockLimit() const { return requestBlockLimit; }

protected:
    explicit MapRequest(int type)
        : MEDPPacket(type), remoteDiskId(0), blockSize(0), capacity(0), driveFlags(0), requestBlockLimit(0) {}

    int remoteDiskId;
    int blockSize;
    int capacity;
    int driveFlags;  // one byte on the wire
    int requestBlockLimit;
};
