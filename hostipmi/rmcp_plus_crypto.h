// The cryptography of an RMCP+ session on OpenSSL: the cipher suites this code knows, the
// RAKP key-exchange codes and session keys (IPMI v2.0 section 13.31-13.32), the integrity
// code of a packet and AES-CBC-128 payload encryption. Shared by the client and the
// simulator's server.
#pragma once

#include "rmcp_plus_wire.h"

#include <cstdint>
#include <string>

namespace rmcpplus {

struct CipherSuite {
    uint8_t id;
    uint8_t auth;            // AuthAlgorithm
    uint8_t integrity;       // IntegrityAlgorithm
    uint8_t confidentiality; // ConfidentialityAlgorithm
};
// 0-3 (RAKP-HMAC-SHA1 family) and 15-17 (RAKP-HMAC-SHA256 family); null for any other id.
const CipherSuite* findCipherSuite(uint8_t id);
// Both an integrity code and encryption: may be chosen without being asked for by number.
inline bool isProtected(const CipherSuite& s) {
    return s.integrity != kIntegrityNone && s.confidentiality != kConfidentialityNone;
}
std::string describe(const CipherSuite& s); // "17 (HMAC-SHA256, HMAC-SHA256-128, AES-CBC-128)"

// HMAC with the authentication algorithm's hash (SHA-1 or SHA-256); empty for RAKP-none.
Bytes hmac(uint8_t authAlg, const Bytes& key, const Bytes& data);
// Constant-time comparison of a received code with the expected one (same length required).
bool sameCode(const Bytes& expected, const Bytes& got);

// What both ends of the key exchange know once RAKP 2 has been seen.
struct RakpValues {
    uint8_t auth = kAuthRakpNone;
    uint32_t consoleSessionId = 0, bmcSessionId = 0;
    Bytes consoleRandom, bmcRandom, bmcGuid;
    uint8_t role = 0; // the RAKP 1 role byte, lookup bit included
    std::string user;
};
// The password or K_g as the 20-byte key (longer input is refused by the callers).
Bytes paddedKey(const Bytes& secret);
Bytes rakp2Code(const RakpValues& v, const Bytes& kuid);
Bytes rakp3Code(const RakpValues& v, const Bytes& kuid);
// kg: the K_g key when the controller has one (all zeros counts as none), else K_uid.
Bytes sessionIntegrityKey(const RakpValues& v, const Bytes& kg);
Bytes rakp4Check(const RakpValues& v, const Bytes& sik);

// The keys a session protects its packets with.
struct SessionKeys {
    uint8_t integrity = kIntegrityNone;
    uint8_t confidentiality = kConfidentialityNone;
    Bytes k1, k2;
    size_t integrityLen() const;
};
SessionKeys deriveSessionKeys(const CipherSuite& s, const Bytes& sik);

// An IPMI payload sealed for the session: encrypted and signed as the keys ask.
Bytes sealPayload(const SessionKeys& k, uint32_t sessionId, uint32_t sequence, const Bytes& ipmiMessage);
// The IPMI message out of a received session packet: its integrity code checked and its
// payload decrypted as the keys ask. False with why; nothing is returned from a bad packet.
bool openPayload(const SessionKeys& k, const Datagram& d, Bytes& ipmiMessage, std::string& why);

// AES-CBC-128 as RMCP+ carries it: a random IV, then the payload with pad bytes 1, 2, 3...
// and the pad length, encrypted.
Bytes aesEncrypt(const Bytes& k2, const Bytes& plain);
bool aesDecrypt(const Bytes& k2, const Bytes& carried, Bytes& plain);

// Cryptographically random bytes (false when the generator fails).
bool randomBytes(uint8_t* p, size_t n);

// Wipes a secret before its memory is released.
void wipe(Bytes& b);
void wipe(std::string& s);

} // namespace rmcpplus
