// Blob transfers (certificates, the CSR, the server key, the core dump) and the session list.
#define RAC_MODULE "racext"
#include "racext_groups.h"
#include "racipmi_ops.h"
#include "tracelog.h"

#include <cstdlib>
#include <cstring>

namespace {

// Token 22 carries the certificate blobs at indexes 1 to 7 (the status byte at 4), 28 the per-user
// certificates, 21 the core dump (read at index 2) and 23 the session list (index 0).
constexpr u8 kCoredumpToken = 21, kCertToken = 22, kUserCertToken = 28, kSessionToken = 23;
// Both the size of the zero-filled buffer the session list is read into and the most bytes asked
// of the controller, so the reply can never run past the buffer.
constexpr u16 kSessionCapacity = 271;
constexpr u16 kSessionEntryWire = 11; // the fixed part of an entry; fewer left ends the list
// User indexes run 1 to 16; the CA certificate offset reuses this value, so user 1's CA
// certificate is index 17 and user 16's is index 32.
constexpr u8 kMaxUser = 16;

// Shared entry check: a null record, null instance data or null caller pointer fails at once;
// otherwise the result is whatever the readiness gate reports.
unsigned enter(RacIpmi* r, const void* arg) {
    if (r == nullptr || r->pPrivateData == nullptr || arg == nullptr) return RACIPMI_INVALID_INPUT_PARAM;
    return racReadinessGate(r);
}

// Reads a whole blob into b->data, asking for up to 0xFFFF bytes; b->length receives the count the
// controller returned.
unsigned blobRead(RacIpmi* r, const char* op, u8 token, u8 index, RacBlob* b) {
    RAC_TRACE_OP(op);
    unsigned st = enter(r, b);
    // Early failures still pass through racResult, so they are traced like a failed transfer.
    if (st != RACIPMI_SUCCESS) return racResult(op, st);
    st = getRacExtCfgParam(r->pPrivateData, token, index, 0xFFFF, &b->length, b->data);
    // The parameter's own header takes 5 of its 65,535 bytes, so the terminator always fits.
    if (st == RACIPMI_SUCCESS && b->length < RAC_BLOB_MAX) b->data[b->length] = 0;
    return racResult(op, st);
}

// Sends b->length bytes of b->data as the parameter at token and index; failures of the entry
// check skip the transfer but are still reported through racResult.
unsigned blobWrite(RacIpmi* r, const char* op, u8 token, u8 index, const RacBlob* b) {
    RAC_TRACE_OP(op);
    unsigned st = enter(r, b);
    if (st == RACIPMI_SUCCESS) st = setRacExtCfgParam(r->pPrivateData, token, index, 1, 1, b->length, b->data);
    return racResult(op, st);
}

// User certificates are addressed by the blob's user index (1-16), CA certificates 16 above.
unsigned userIndex(const RacBlob* b, u8 offset, u8* index) {
    // Rejects a null blob and any user index outside 1-16, so an index of 0 or 17 never reaches
    // the controller.
    if (b == nullptr || b->userIndex < 1 || b->userIndex > kMaxUser) return RACIPMI_INVALID_INPUT_PARAM;
    *index = static_cast<u8>(b->userIndex + offset);
    return RACIPMI_SUCCESS;
}

// On a bad user index the operation is traced here, because blobRead and blobWrite, which trace it
// otherwise, are never reached; either way each call is traced once.
unsigned userBlob(RacIpmi* r, const char* op, u8 offset, RacBlob* b, bool write) {
    u8 index = 0;
    if (userIndex(b, offset, &index) != RACIPMI_SUCCESS) {
        RAC_TRACE_OP(op);
        return racResult(op, RACIPMI_INVALID_INPUT_PARAM);
    }
    return write ? blobWrite(r, op, kUserCertToken, index, b) : blobRead(r, op, kUserCertToken, index, b);
}

// Assembles four bytes least significant first: 0x34 0x12 0x00 0x00 gives 0x1234.
u32 le32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

} // namespace

extern "C" {

// Each exported blob operation fixes its token and index and passes its own name for the trace
// lines.
unsigned getRacCoredump(RacIpmi* r, RacBlob* b) { return blobRead(r, __func__, kCoredumpToken, 2, b); }
unsigned getRacServerCert(RacIpmi* r, RacBlob* b) { return blobRead(r, __func__, kCertToken, 1, b); }
unsigned setRacServerCert(RacIpmi* r, RacBlob* b) { return blobWrite(r, __func__, kCertToken, 1, b); }
unsigned getRacCaCert(RacIpmi* r, RacBlob* b) { return blobRead(r, __func__, kCertToken, 2, b); }
unsigned setRacCaCert(RacIpmi* r, RacBlob* b) { return blobWrite(r, __func__, kCertToken, 2, b); }
unsigned getRacCsr(RacIpmi* r, RacBlob* b) { return blobRead(r, __func__, kCertToken, 3, b); }
unsigned getRacServerCertView(RacIpmi* r, RacBlob* b) {
    return blobRead(r, __func__, kCertToken, 5, b);
}
unsigned getRacCaCertView(RacIpmi* r, RacBlob* b) { return blobRead(r, __func__, kCertToken, 6, b); }
// The server key is only written; no operation here reads index 7 back.
unsigned setRacServerKey(RacIpmi* r, RacBlob* b) { return blobWrite(r, __func__, kCertToken, 7, b); }
unsigned getRacUserCertView(RacIpmi* r, RacBlob* b) { return userBlob(r, __func__, 0, b, false); }
unsigned setRacUserCert(RacIpmi* r, RacBlob* b) { return userBlob(r, __func__, 0, b, true); }
unsigned getRacUserCaCertView(RacIpmi* r, RacBlob* b) {
    return userBlob(r, __func__, kMaxUser, b, false);
}
unsigned setRacUserCaCert(RacIpmi* r, RacBlob* b) { return userBlob(r, __func__, kMaxUser, b, true); }

// Reads the single status byte at token 22 index 4 and widens it to u32; on any failure *csrStatus
// is left untouched.
unsigned getRacCsrStatus(RacIpmi* r, u32* csrStatus) {
    RAC_TRACE_OP(__func__);
    unsigned st = enter(r, csrStatus);
    u8 value = 0;
    u16 len = 0;
    if (st == RACIPMI_SUCCESS) st = getRacExtCfgParam(r->pPrivateData, kCertToken, 4, 1, &len, &value);
    if (st == RACIPMI_SUCCESS) *csrStatus = value;
    return racResult(__func__, st);
}

unsigned getRacSessionInfo(RacIpmi* r, u16* count, RacSessionEntry* entries) {
    RAC_TRACE_OP(__func__);
    // count is checked here because enter only checks entries; entries must have room for
    // RAC_MAX_SESSIONS entries.
    unsigned st = count == nullptr ? static_cast<unsigned>(RACIPMI_INVALID_INPUT_PARAM) : enter(r, entries);
    if (st != RACIPMI_SUCCESS) return racResult(__func__, st);
    u8* d = static_cast<u8*>(std::calloc(1, kSessionCapacity));
    if (d == nullptr) return racResult(__func__, RACIPMI_MEM_ALLOC_FAILED);
    u16 len = 0;
    st = getRacExtCfgParam(r->pPrivateData, kSessionToken, 0, kSessionCapacity, &len, d);
    *count = 0;
    std::size_t pos = 0;
    // Entries are parsed while more than 11 bytes remain. With len 30 and name lengths 5 then 8:
    // the first entry takes bytes 0-15, the second starts at 16, its fixed part ends at 27, only 3
    // name bytes remain, so it keeps 3 and the list ends with *count 2.
    while (st == RACIPMI_SUCCESS && *count < RAC_MAX_SESSIONS && len - pos > kSessionEntryWire) {
        RacSessionEntry& e = entries[*count];
        // Zeroing first leaves the unused tail of the name and every field not set below at zero.
        std::memset(&e, 0, sizeof e);
        // Entry layout: byte 0 the session id, bytes 1-4 and 5-8 two little-endian words, byte 9
        // one more value, byte 10 the name length, then the name.
        e.sessionId = d[pos];
        e.value1 = le32(d + pos + 1);
        e.value2 = le32(d + pos + 5);
        e.value3 = d[pos + 9];
        std::size_t claimed = d[pos + 10];
        pos += kSessionEntryWire;
        // A name running past the data the controller sent keeps what arrived and ends the list.
        std::size_t n = claimed < len - pos ? claimed : len - pos;
        std::memcpy(e.name, d + pos, n);
        e.nameLength = static_cast<u8>(n);
        pos += n;
        ++*count;
        if (n < claimed) break;
    }
    // The buffer is freed on every path after allocation; the result is the fetch status, parsing
    // itself never fails.
    std::free(d);
    return racResult(__func__, st);
}

} // extern "C"
