/*
 * Checks and copies the block data of a write message for a given block size, with the products
 * taken in 64 bits. getData copies blockCount × bs bytes, or all the data held if that is less.
 */
#include "protocol/VDiskWrite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

bool VDiskWrite::holdsBlocks(int bs) const {
    if (blockCount < 0 || bs < 0)
        return false;
    return int64_t(blockCount) * bs <= int64_t(getDataLength());
}

int VDiskWrite::getData(unsigned char* dst, int bs) {
    blockSize = bs;
    if (!dst || blockCount <= 0 || bs <= 0)
        return 0;
    int64_t wanted = int64_t(blockCount) * bs;
    int n = static_cast<int>(std::min<int64_t>(wanted, int64_t(getDataLength())));
    if (n > 0)
        std::memcpy(dst, dataBytes(), n);
    return n;
}
