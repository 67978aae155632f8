/*
 * Encodes and decodes the CD/DVD map request. LAYOUT describes the fixed fields, and the table of
 * contents is copied verbatim after byte 12. Before encoding, tocLength is refreshed from the
 * stored TOC; on decode it is read first and bounds the TOC copy.
 */
#include "protocol/VDiskRequest.h"

#include <algorithm>
#include <cstring>

constexpr MessageField<VDiskRequest> VDiskRequest::LAYOUT[] = {
    {s32At(0), &VDiskRequest::blockSize},
    {s32At(4), &VDiskRequest::capacity},
    {u8At(8), &VDiskRequest::driveFlags},
    {u8At(9), &VDiskRequest::requestBlockLimit},
    {u16At(10), &VDiskRequest::tocLength},
};
// Compilation fails if a field is ever placed past byte 12, where the TOC begins.
static_assert(fieldsEnd(VDiskRequest::LAYOUT) == VDiskRequest::FIXED_PAYLOAD,
              "the table of contents follows the fields");

VDiskRequest::VDiskRequest()
    : MapRequest(VDISK_REQUEST), tocLength(0) {}

void VDiskRequest::setTOC(const unsigned char* data, int offset, int length) {
    toc.clear();
    if (data && length > 0) {
        // Clamping to MAX_TOC keeps the stored size representable in the 16-bit length field.
        int n = std::min(length, MAX_TOC);
        toc.assign(data + offset, data + offset + n);
    }
    tocLength = getTOCLength();
}

unsigned char* VDiskRequest::encodePayload() {
    tocLength = getTOCLength();
    unsigned char* buf = encodeFields(*this, LAYOUT);
    if (!toc.empty())
        std::memcpy(buf + FIXED_PAYLOAD, toc.data(), toc.size());
    return buf;
}

void VDiskRequest::decode(unsigned char* header, unsigned char* payload, int length) {
    remoteDiskId = decodeFields(*this, header, payload, length, LAYOUT);
    // Checked before the copy, so a declared TOC length that runs past the received payload is
    // refused rather than read.
    requirePayload(length, FIXED_PAYLOAD + tocLength);
    toc.assign(payload + FIXED_PAYLOAD, payload + FIXED_PAYLOAD + tocLength);
}
