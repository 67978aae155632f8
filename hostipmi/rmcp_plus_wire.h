// IPMI v2.0 over LAN (RMCP+) on the wire: the RMCP and session headers, the session trailer,
// the IPMI message inside a payload, and the session set-up messages (Open Session, RAKP 1-4).
// Every layout is declared here once; the client transport and the simulator's server both
// encode and decode through these functions. Multi-byte fields are little-endian unless noted.
#pragma once

#include "ipmi_codes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rmcpplus {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kDefaultPort = 623;

// RMCP header: version 6, reserved, sequence FFh (no RMCP acknowledgement), class IPMI.
constexpr uint8_t kRmcpVersion = 0x06;
constexpr uint8_t kRmcpNoAck = 0xFF;
constexpr uint8_t kRmcpClassIpmi = 0x07;
constexpr size_t kRmcpHeaderLen = 4;

// Session header "authentication type / format": IPMI v1.5 without authentication (used
// only before a session exists) or RMCP+.
constexpr uint8_t kAuthTypeNone = 0x00;
constexpr uint8_t kAuthFormatRmcpPlus = 0x06;

// Payload type byte: bit 7 encrypted, bit 6 authenticated, bits 5-0 the type.
constexpr uint8_t kPayloadEncrypted = 0x80;
constexpr uint8_t kPayloadAuthenticated = 0x40;
constexpr uint8_t kPayloadTypeMask = 0x3F;
enum PayloadType : uint8_t {
    kPayloadIpmi = 0x00,
    kPayloadOpenSessionRequest = 0x10,
    kPayloadOpenSessionResponse = 0x11,
    kPayloadRakp1 = 0x12,
    kPayloadRakp2 = 0x13,
    kPayloadRakp3 = 0x14,
    kPayloadRakp4 = 0x15,
};

// The session trailer of an authenticated packet: pad bytes FFh up to a multiple of four,
// the pad length, the next header (07h), then the integrity code.
constexpr uint8_t kIntegrityPadByte = 0xFF;
constexpr uint8_t kNextHeader = 0x07;

// Algorithm numbers carried in Open Session and in the cipher suite records.
enum AuthAlgorithm : uint8_t { kAuthRakpNone = 0x00, kAuthRakpHmacSha1 = 0x01, kAuthRakpHmacSha256 = 0x03 };
enum IntegrityAlgorithm : uint8_t { kIntegrityNone = 0x00, kIntegrityHmacSha1_96 = 0x01, kIntegrityHmacSha256_128 = 0x04 };
enum ConfidentialityAlgorithm : uint8_t { kConfidentialityNone = 0x00, kConfidentialityAesCbc128 = 0x01 };

// The commands of the session set-up and tear-down are in ipmi_codes.h (network function
// application). The channel a request names for "this one".
constexpr uint8_t kChannelCurrent = 0x0E;

// Slave addresses of an IPMI message on the LAN: the controller and the remote console.
constexpr uint8_t kBmcAddress = hostipmi::kBmcSlaveAddress;
constexpr uint8_t kRemoteConsoleAddress = 0x81;

// Privilege levels.
enum Privilege : uint8_t { kPrivCallback = 1, kPrivUser = 2, kPrivOperator = 3, kPrivAdministrator = 4 };
// RAKP 1 role byte: bit 4 set asks for a name-only lookup (the privilege level is a limit).
constexpr uint8_t kRoleNameOnlyLookup = 0x10;
constexpr uint8_t kRolePrivilegeMask = 0x0F;

constexpr size_t kRandomLen = 16;
constexpr size_t kGuidLen = 16;
constexpr size_t kMaxUserNameLen = 16;
constexpr size_t kPasswordLen = 20; // K_uid and K_g: the key padded with zeros to 20 bytes

// RMCP+ status codes of the set-up messages.
enum RakpStatus : uint8_t {
    kRakpOk = 0x00,
    kRakpInsufficientResources = 0x01,
    kRakpInvalidSessionId = 0x02,
    kRakpInvalidRole = 0x09,
    kRakpUnauthorizedRole = 0x0A,
    kRakpNoResourcesForRole = 0x0B,
    kRakpInvalidNameLength = 0x0C,
    kRakpUnauthorizedName = 0x0D,
    kRakpInvalidIntegrityCheck = 0x0F,
    kRakpNoCipherSuiteMatch = 0x11,
};
// Words for a status, for messages ("unauthorized name (0Dh)").
std::string rakpStatusText(uint8_t status);

// ---- Datagrams ----

struct SessionHeader {
    uint8_t authType = kAuthFormatRmcpPlus; // kAuthTypeNone: the v1.5 header
    uint8_t payloadType = kPayloadIpmi;     // with the encrypted and authenticated bits
    uint32_t sessionId = 0;
    uint32_t sequence = 0;
};

struct Datagram {
    SessionHeader header;
    Bytes payload;     // as carried: encrypted when the header says so
    Bytes signedPart;  // authenticated packets: the bytes the integrity code covers
    Bytes integrity;   // authenticated packets: the integrity code
};

// A whole datagram. For an authenticated payload, integrityLen is the code's length and mac
// computes it over the covered bytes; mac may be null only for unauthenticated payloads.
using MacFn = Bytes (*)(const void* ctx, const Bytes& covered);
Bytes encodeDatagram(const SessionHeader& h, const Bytes& payload, size_t integrityLen = 0,
                     MacFn mac = nullptr, const void* macCtx = nullptr);
// Splits a received datagram; integrityLen is the length of the code an authenticated packet
// carries (the session's). False with why for anything that is not a well-formed packet.
bool decodeDatagram(const uint8_t* p, size_t n, size_t integrityLen, Datagram& d, std::string& why);

// ---- IPMI messages inside a payload ----

struct IpmiMessage {
    uint8_t rsAddr = kBmcAddress;  // request: the responder; response: the requester's address
    uint8_t netfn = 0;             // the request's network function (a response carries it + 1)
    uint8_t rsLun = 0;
    uint8_t rqAddr = kRemoteConsoleAddress;
    uint8_t rqSeq = 0;             // 0..63
    uint8_t rqLun = 0;
    uint8_t cmd = 0;
    Bytes data;                    // a response: completion code first
};
// Request: rsAddr, netfn/rsLUN, checksum, rqAddr, rqSeq/rqLUN, cmd, data, checksum.
Bytes encodeIpmiRequest(const IpmiMessage& m);
bool decodeIpmiRequest(const Bytes& b, IpmiMessage& m);
// Response: rqAddr, netfn+1/rqLUN, checksum, rsAddr, rqSeq/rsLUN, cmd, cc, data, checksum.
Bytes encodeIpmiResponse(const IpmiMessage& m);
bool decodeIpmiResponse(const Bytes& b, IpmiMessage& m);

// ---- Session set-up messages ----

struct OpenSessionRequest {
    uint8_t tag = 0;
    uint8_t maxPrivilege = 0; // 0: the highest the algorithms allow
    uint32_t consoleSessionId = 0;
    uint8_t auth = 0, integrity = 0, confidentiality = 0;
};
struct OpenSessionResponse {
    uint8_t tag = 0;
    uint8_t status = 0;
    uint8_t maxPrivilege = 0;
    uint32_t consoleSessionId = 0;
    uint32_t bmcSessionId = 0; // the rest only with status 0
    uint8_t auth = 0, integrity = 0, confidentiality = 0;
};
struct Rakp1 {
    uint8_t tag = 0;
    uint32_t bmcSessionId = 0;
    Bytes consoleRandom; // 16
    uint8_t role = 0;
    std::string user;
};
struct Rakp2 {
    uint8_t tag = 0;
    uint8_t status = 0;
    uint32_t consoleSessionId = 0;
    Bytes bmcRandom; // 16; these three only with status 0
    Bytes bmcGuid;   // 16
    Bytes authCode;  // the rest of the message
};
struct Rakp3 {
    uint8_t tag = 0;
    uint8_t status = 0;
    uint32_t bmcSessionId = 0;
    Bytes authCode;
};
struct Rakp4 {
    uint8_t tag = 0;
    uint8_t status = 0;
    uint32_t consoleSessionId = 0;
    Bytes integrityCheck;
};

Bytes encode(const OpenSessionRequest& m);
Bytes encode(const OpenSessionResponse& m);
Bytes encode(const Rakp1& m);
Bytes encode(const Rakp2& m);
Bytes encode(const Rakp3& m);
Bytes encode(const Rakp4& m);
bool decode(const Bytes& b, OpenSessionRequest& m);
bool decode(const Bytes& b, OpenSessionResponse& m);
bool decode(const Bytes& b, Rakp1& m);
bool decode(const Bytes& b, Rakp2& m);
bool decode(const Bytes& b, Rakp3& m);
bool decode(const Bytes& b, Rakp4& m);

// The suite ids in the records of Get Channel Cipher Suites replies (joined): C0h id
// algorithms..., or C1h id IANA(3) algorithms...; algorithm bytes never have both top bits set.
constexpr uint8_t kCipherRecordStandard = 0xC0, kCipherRecordOem = 0xC1;
constexpr size_t kCipherRecordBytesPerReply = 16; // the most one reply carries
std::vector<uint8_t> cipherSuiteIds(const Bytes& records);

// Little-endian helpers.
void putU32(Bytes& b, uint32_t v);
uint32_t getU32(const uint8_t* p);

} // namespace rmcpplus
