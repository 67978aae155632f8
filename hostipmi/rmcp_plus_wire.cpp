/*
 * Encodes and decodes the RMCP+ wire layouts. A datagram is the 4-byte RMCP header followed by
 * either the v1.5 unauthenticated session header or the RMCP+ header and payload; authenticated
 * payloads also get a padded trailer whose integrity code comes from a caller-supplied MAC
 * function. Inside an IPMI payload, requests and responses share one byte shape, built by
 * encodeMessage and read by splitMessage, with the address and LUN arguments passed in swapped
 * order. The session set-up messages are fixed-offset records, and error replies of Open Session
 * and RAKP 2 stop after the console session id. Decoders check lengths before indexing and report
 * failure by returning false.
 */
#include "rmcp_plus_wire.h"

#include <cstdio>

namespace rmcpplus {

namespace {

// Open Session: the three algorithm payloads, 8 bytes each: type, 2 reserved, length 08h,
// algorithm, 3 reserved.
constexpr uint8_t kAlgPayloadAuth = 0x00, kAlgPayloadIntegrity = 0x01, kAlgPayloadConfidentiality = 0x02;
constexpr size_t kAlgPayloadLen = 8;
// Tag, privilege, 2 reserved and the console id make 8 bytes, then the three algorithm payloads: 8
// + 24 = 32.
constexpr size_t kOpenSessionRequestLen = 8 + 3 * kAlgPayloadLen;
constexpr size_t kOpenSessionResponseErrorLen = 8; // tag, status, privilege, reserved, console id
// Tag, status, privilege, reserved, console id and controller id make 12 bytes, then the algorithm
// payloads: 36 in all.
constexpr size_t kOpenSessionResponseLen = 12 + 3 * kAlgPayloadLen;
// Tag, 3 reserved, controller id (to 8), 16 random bytes (to 24), role, 2 reserved, and the name
// length at offset 27.
constexpr size_t kRakp1FixedLen = 28;
// 8 + 16 + 16 = 40 bytes before the authentication code, which takes the rest.
constexpr size_t kRakp2FixedLen = 8 + kRandomLen + kGuidLen;
constexpr size_t kRakpShortLen = 8; // tag, status, 2 reserved, a session id
constexpr size_t kRmcpPlusHeaderLen = 12;  // auth format, payload type, id, sequence, length
constexpr size_t kV15HeaderLen = 10;       // auth type, sequence, id, length (no auth code)
constexpr size_t kIpmiMinLen = 7;          // both checksums, the addresses, seq, command

void putAlg(Bytes& b, uint8_t type, uint8_t alg) {
    const uint8_t a[kAlgPayloadLen] = {type, 0, 0, static_cast<uint8_t>(kAlgPayloadLen), alg, 0, 0, 0};
    b.insert(b.end(), a, a + kAlgPayloadLen);
}

// The caller must supply 8 readable bytes; only the type and length bytes are checked, and the top
// two bits of the algorithm byte are dropped.
bool getAlg(const uint8_t* p, uint8_t type, uint8_t& alg) {
    if (p[0] != type || p[3] != kAlgPayloadLen) return false;
    alg = p[4] & 0x3F;
    return true;
}

// Two's complement of the byte sum, so the covered bytes plus the checksum add to zero mod 256:
// 20h and 18h sum to 38h, giving C8h, and 38h + C8h = 100h.
uint8_t checksum(const uint8_t* p, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + p[i]);
    return static_cast<uint8_t>(-s);
}

// Both IPMI message forms share one shape: three bytes with a checksum, then three more,
// data and a checksum. first/second are the addresses, fn the netfn/LUN byte.
Bytes encodeMessage(uint8_t first, uint8_t fnLun, uint8_t second, uint8_t seqLun, uint8_t cmd, const Bytes& data) {
    // The first checksum covers only the two leading bytes; the second, pushed last, covers
    // everything from offset 3 through the data.
    Bytes b{first, fnLun};
    b.push_back(checksum(b.data(), 2));
    b.push_back(second);
    b.push_back(seqLun);
    b.push_back(cmd);
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(checksum(b.data() + 3, b.size() - 3));
    return b;
}

// The second checksum covers b[3] up to the byte before the last, hence size - 4 bytes. The
// minimum of 7 leaves room for empty data.
bool checkMessage(const Bytes& b) {
    return b.size() >= kIpmiMinLen && checksum(b.data(), 2) == b[2] &&
           checksum(b.data() + 3, b.size() - 4) == b.back();
}

// The fields of either form, named by who sent it: first/second address, the LUNs beside
// the network function and beside the sequence number.
void splitMessage(const Bytes& b, uint8_t& first, uint8_t& second, uint8_t& fnLun, uint8_t& seqLun, IpmiMessage& m) {
    // Assumes checkMessage has passed. Each LUN is the low two bits beside the network function or
    // sequence number, and the data leaves out the trailing checksum.
    first = b[0];
    m.netfn = b[1] >> 2;
    fnLun = b[1] & 3;
    second = b[3];
    m.rqSeq = b[4] >> 2;
    seqLun = b[4] & 3;
    m.cmd = b[5];
    m.data.assign(b.begin() + 6, b.end() - 1);
}

} // namespace

// Least significant byte first: 12345678h goes out as 78 56 34 12.
void putU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::string rakpStatusText(uint8_t status) {
    static const char* const kTexts[] = {
        "no errors", "insufficient resources to create a session", "invalid session ID", "invalid payload type",
        "invalid authentication algorithm", "invalid integrity algorithm", "no matching authentication payload",
        "no matching integrity payload", "inactive session ID", "invalid role",
        "unauthorized role or privilege level requested", "insufficient resources to create a session at the "
        "requested role", "invalid name length", "unauthorized name", "unauthorized GUID",
        "invalid integrity check value", "invalid confidentiality algorithm", "no cipher suite match",
        "illegal or unrecognized parameter"};
    // Room for two hex digits, "h" and the terminator.
    char code[8];
    std::snprintf(code, sizeof code, "%02Xh", status);
    // The table is indexed by status code, so 0Dh gives "unauthorized name (0Dh)". Codes past the
    // table read "unknown status".
    std::string text = status < sizeof kTexts / sizeof kTexts[0] ? kTexts[status] : "unknown status";
    return text + " (" + code + ")";
}

Bytes encodeDatagram(const SessionHeader& h, const Bytes& payload, size_t integrityLen, MacFn mac,
                     const void* macCtx) {
    Bytes b{kRmcpVersion, 0, kRmcpNoAck, kRmcpClassIpmi, h.authType};
    // The v1.5 form puts the sequence before the session id, has a one-byte length and never a
    // trailer, whatever mac is.
    if (h.authType != kAuthFormatRmcpPlus) { // v1.5, unauthenticated
        putU32(b, h.sequence);
        putU32(b, h.sessionId);
        b.push_back(static_cast<uint8_t>(payload.size()));
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    }
    // The RMCP+ form puts the session id before the sequence and uses a 16-bit little-endian
    // length.
    b.push_back(h.payloadType);
    putU32(b, h.sessionId);
    putU32(b, h.sequence);
    b.push_back(static_cast<uint8_t>(payload.size()));
    b.push_back(static_cast<uint8_t>(payload.size() >> 8));
    b.insert(b.end(), payload.begin(), payload.end());
    // The trailer is added only when the authenticated bit is set and a mac is given.
    if ((h.payloadType & kPayloadAuthenticated) && mac != nullptr) {
        // Pads so the 12-byte header, payload, pad, pad length and next header fill a multiple of
        // four: a 9-byte payload gives (4 - 11 % 4) % 4 = 1 pad byte.
        size_t pad = (4 - (payload.size() + 2) % 4) % 4;
        b.insert(b.end(), pad, kIntegrityPadByte);
        b.push_back(static_cast<uint8_t>(pad));
        b.push_back(kNextHeader);
        // The code covers the auth format byte through the next header, the same span
        // decodeDatagram returns as signedPart.
        Bytes covered(b.begin() + kRmcpHeaderLen, b.end());
        Bytes code = mac(macCtx, covered);
        // resize cuts or zero-extends the code to integrityLen; a 20-byte code with integrityLen
        // 12 keeps its first 12 bytes.
        code.resize(integrityLen);
        b.insert(b.end(), code.begin(), code.end());
    }
    return b;
}

bool decodeDatagram(const uint8_t* p, size_t n, size_t integrityLen, Datagram& d, std::string& why) {
    // Resets every field so nothing from an earlier decode remains on failure or in unused parts.
    d = Datagram();
    // Requires the RMCP header plus the auth byte; the reserved and sequence bytes p[1] and p[2]
    // are not checked.
    if (n < kRmcpHeaderLen + 1 || p[0] != kRmcpVersion || p[3] != kRmcpClassIpmi) {
        why = "not an RMCP IPMI packet";
        return false;
    }
    const uint8_t* s = p + kRmcpHeaderLen;
    size_t left = n - kRmcpHeaderLen;
    d.header.authType = s[0];
    if (s[0] == kAuthTypeNone) {
        // Needs the 10 header bytes and the length at s[9] within the packet. Bytes after the
        // payload are ignored.
        if (left < kV15HeaderLen || left - kV15HeaderLen < s[9]) {
            why = "short IPMI v1.5 packet";
            return false;
        }
        d.header.sequence = getU32(s + 1);
        d.header.sessionId = getU32(s + 5);
        d.payload.assign(s + kV15HeaderLen, s + kV15HeaderLen + s[9]);
        return true;
    }
    // Any other auth type, such as the v1.5 authenticated forms, is refused.
    if (s[0] != kAuthFormatRmcpPlus) {
        why = "an IPMI v1.5 authenticated packet";
        return false;
    }
    if (left < kRmcpPlusHeaderLen) {
        why = "short RMCP+ header";
        return false;
    }
    d.header.payloadType = s[1];
    d.header.sessionId = getU32(s + 2);
    d.header.sequence = getU32(s + 6);
    size_t len = s[10] | static_cast<size_t>(s[11]) << 8;
    // left >= 12 here, so the subtraction cannot wrap.
    if (left - kRmcpPlusHeaderLen < len) {
        why = "payload length beyond the packet";
        return false;
    }
    d.payload.assign(s + kRmcpPlusHeaderLen, s + kRmcpPlusHeaderLen + len);
    // An unauthenticated payload ignores trailing bytes and leaves signedPart and integrity empty.
    if (!(s[1] & kPayloadAuthenticated)) return true;
    size_t trailer = left - kRmcpPlusHeaderLen - len; // pad, pad length, next header, code
    // integrityLen 0 means the session has no integrity code, so any packet claiming
    // authentication is refused.
    if (integrityLen == 0 || trailer < integrityLen + 2) {
        why = "authenticated packet without room for its integrity code";
        return false;
    }
    // The pad length sits two bytes before the code and the next header one before. A 9-byte
    // payload with a 12-byte code gives trailer 15, left 36, and the pad length at s[22].
    size_t padLen = s[left - integrityLen - 2];
    // The trailer must consist of exactly the pad, the two fixed bytes and the code, with at most
    // 3 pad bytes.
    if (padLen > 3 || trailer != padLen + 2 + integrityLen || s[left - integrityLen - 1] != kNextHeader) {
        why = "malformed session trailer";
        return false;
    }
    for (size_t i = 0; i < padLen; ++i)
        if (s[kRmcpPlusHeaderLen + len + i] != kIntegrityPadByte) {
            why = "malformed integrity pad";
            return false;
        }
    // The caller compares its own MAC over signedPart with integrity.
    d.signedPart.assign(s, s + left - integrityLen);
    d.integrity.assign(s + left - integrityLen, s + left);
    return true;
}

// Walks the joined records one byte at a time, taking the byte after each C0h or C1h as an id in
// its low six bits. Algorithm bytes are passed over singly, and an OEM record also skips its 3
// IANA bytes. For C0 03 01 41 81 the result is {3}.
std::vector<uint8_t> cipherSuiteIds(const Bytes& records) {
    constexpr size_t kOemIdLen = 3;
    std::vector<uint8_t> ids;
    // A record start in the last byte has no id after it and is ignored.
    for (size_t i = 0; i + 1 < records.size();) {
        if (records[i] == kCipherRecordStandard || records[i] == kCipherRecordOem) {
            ids.push_back(records[i + 1] & 0x3F);
            i += 2 + (records[i] == kCipherRecordOem ? kOemIdLen : 0);
        } else {
            ++i;
        }
    }
    return ids;
}

Bytes encodeIpmiRequest(const IpmiMessage& m) {
    // The responder's address comes first; the network function fills the top six bits and its LUN
    // the low two.
    return encodeMessage(m.rsAddr, static_cast<uint8_t>(m.netfn << 2 | (m.rsLun & 3)), m.rqAddr,
                         static_cast<uint8_t>(m.rqSeq << 2 | (m.rqLun & 3)), m.cmd, m.data);
}

bool decodeIpmiRequest(const Bytes& b, IpmiMessage& m) {
    if (!checkMessage(b)) return false;
    splitMessage(b, m.rsAddr, m.rqAddr, m.rsLun, m.rqLun, m);
    return true;
}

Bytes encodeIpmiResponse(const IpmiMessage& m) {
    // Setting bit 0 makes the network function odd: a request netfn of 06h goes out as 07h, byte
    // 1Ch plus the LUN. The requester's address comes first.
    return encodeMessage(m.rqAddr, static_cast<uint8_t>((m.netfn | 1) << 2 | (m.rqLun & 3)), m.rsAddr,
                         static_cast<uint8_t>(m.rqSeq << 2 | (m.rsLun & 3)), m.cmd, m.data);
}

bool decodeIpmiResponse(const Bytes& b, IpmiMessage& m) {
    // The extra byte guarantees the data carries at least a completion code.
    if (!checkMessage(b) || b.size() < kIpmiMinLen + 1) return false; // a completion code at least
    splitMessage(b, m.rqAddr, m.rsAddr, m.rqLun, m.rsLun, m);
    // Clears bit 0 so netfn matches the request. For an even network function the fields are still
    // filled but the result is false.
    m.netfn &= static_cast<uint8_t>(~1u);
    return (b[1] >> 2) & 1; // a response's network function is odd
}

Bytes encode(const OpenSessionRequest& m) {
    // Only the low nibble of the privilege is sent; bytes 2 and 3 are reserved.
    Bytes b{m.tag, static_cast<uint8_t>(m.maxPrivilege & kRolePrivilegeMask), 0, 0};
    putU32(b, m.consoleSessionId);
    putAlg(b, kAlgPayloadAuth, m.auth);
    putAlg(b, kAlgPayloadIntegrity, m.integrity);
    putAlg(b, kAlgPayloadConfidentiality, m.confidentiality);
    return b;
}

bool decode(const Bytes& b, OpenSessionRequest& m) {
    if (b.size() < kOpenSessionRequestLen) return false;
    m.tag = b[0];
    m.maxPrivilege = b[1] & kRolePrivilegeMask;
    m.consoleSessionId = getU32(&b[4]);
    return getAlg(&b[8], kAlgPayloadAuth, m.auth) && getAlg(&b[16], kAlgPayloadIntegrity, m.integrity) &&
           getAlg(&b[24], kAlgPayloadConfidentiality, m.confidentiality);
}

Bytes encode(const OpenSessionResponse& m) {
    Bytes b{m.tag, m.status, m.maxPrivilege, 0};
    putU32(b, m.consoleSessionId);
    // An error response is only the first 8 bytes.
    if (m.status != kRakpOk) return b;
    putU32(b, m.bmcSessionId);
    putAlg(b, kAlgPayloadAuth, m.auth);
    putAlg(b, kAlgPayloadIntegrity, m.integrity);
    putAlg(b, kAlgPayloadConfidentiality, m.confidentiality);
    return b;
}

bool decode(const Bytes& b, OpenSessionResponse& m) {
    if (b.size() < kOpenSessionResponseErrorLen) return false;
    m.tag = b[0];
    m.status = b[1];
    m.maxPrivilege = b[2] & kRolePrivilegeMask;
    m.consoleSessionId = getU32(&b[4]);
    // With a non-zero status only the first eight bytes are read; bmcSessionId and the algorithms
    // keep whatever m held.
    if (m.status != kRakpOk) return true;
    if (b.size() < kOpenSessionResponseLen) return false;
    m.bmcSessionId = getU32(&b[8]);
    return getAlg(&b[12], kAlgPayloadAuth, m.auth) && getAlg(&b[20], kAlgPayloadIntegrity, m.integrity) &&
           getAlg(&b[28], kAlgPayloadConfidentiality, m.confidentiality);
}

// The role byte goes out unmasked, and the name length takes one byte.
Bytes encode(const Rakp1& m) {
    Bytes b{m.tag, 0, 0, 0};
    putU32(b, m.bmcSessionId);
    b.insert(b.end(), m.consoleRandom.begin(), m.consoleRandom.end());
    b.push_back(m.role);
    b.push_back(0);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(m.user.size()));
    b.insert(b.end(), m.user.begin(), m.user.end());
    return b;
}

bool decode(const Bytes& b, Rakp1& m) {
    // The name length at offset 27 must be at most 16 and fit in the message; bytes after the name
    // are ignored.
    if (b.size() < kRakp1FixedLen || b[27] > kMaxUserNameLen || b.size() < kRakp1FixedLen + b[27]) return false;
    m.tag = b[0];
    m.bmcSessionId = getU32(&b[4]);
    m.consoleRandom.assign(b.begin() + 8, b.begin() + 8 + kRandomLen);
    m.role = b[24];
    m.user.assign(b.begin() + kRakp1FixedLen, b.begin() + kRakp1FixedLen + b[27]);
    return true;
}

Bytes encode(const Rakp2& m) {
    Bytes b{m.tag, m.status, 0, 0};
    putU32(b, m.consoleSessionId);
    // An error RAKP 2 is the 8-byte short form.
    if (m.status != kRakpOk) return b;
    b.insert(b.end(), m.bmcRandom.begin(), m.bmcRandom.end());
    b.insert(b.end(), m.bmcGuid.begin(), m.bmcGuid.end());
    b.insert(b.end(), m.authCode.begin(), m.authCode.end());
    return b;
}

bool decode(const Bytes& b, Rakp2& m) {
    if (b.size() < kRakpShortLen) return false;
    m.tag = b[0];
    m.status = b[1];
    m.consoleSessionId = getU32(&b[4]);
    if (m.status != kRakpOk) return true;
    if (b.size() < kRakp2FixedLen) return false;
    m.bmcRandom.assign(b.begin() + 8, b.begin() + 8 + kRandomLen);
    m.bmcGuid.assign(b.begin() + 8 + kRandomLen, b.begin() + kRakp2FixedLen);
    // The code is everything after byte 40; its length is not checked and may be zero.
    m.authCode.assign(b.begin() + kRakp2FixedLen, b.end());
    return true;
}

// RAKP 3 and 4 share one shape: tag, status, 2 reserved, a session id, a code.
namespace {
// RAKP 3 puts the controller's session id here and RAKP 4 the console's.
Bytes encodeShort(uint8_t tag, uint8_t status, uint32_t id, const Bytes& code) {
    Bytes b{tag, status, 0, 0};
    putU32(b, id);
    b.insert(b.end(), code.begin(), code.end());
    return b;
}
bool decodeShort(const Bytes& b, uint8_t& tag, uint8_t& status, uint32_t& id, Bytes& code) {
    if (b.size() < kRakpShortLen) return false;
    tag = b[0];
    status = b[1];
    id = getU32(&b[4]);
    // The code is everything after the 8-byte head, empty when nothing follows.
    code.assign(b.begin() + kRakpShortLen, b.end());
    return true;
}
} // namespace

Bytes encode(const Rakp3& m) { return encodeShort(m.tag, m.status, m.bmcSessionId, m.authCode); }
Bytes encode(const Rakp4& m) { return encodeShort(m.tag, m.status, m.consoleSessionId, m.integrityCheck); }
bool decode(const Bytes& b, Rakp3& m) { return decodeShort(b, m.tag, m.status, m.bmcSessionId, m.authCode); }
bool decode(const Bytes& b, Rakp4& m) {
    return decodeShort(b, m.tag, m.status, m.consoleSessionId, m.integrityCheck);
}

} // namespace rmcpplus
