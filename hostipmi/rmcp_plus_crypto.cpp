/*
 * Implements RMCP+ cryptography on OpenSSL: a fixed table of known cipher suites, HMAC with the
 * suite's hash, the RAKP 2, 3 and 4 codes, the session integrity key, K1/K2 derivation,
 * AES-CBC-128 with RMCP+ padding, and the sealing and opening of session packets. The key exchange
 * uses its keys in a fixed order: rakp2Code and rakp3Code are keyed with the padded password
 * (K_uid), sessionIntegrityKey with K_g or K_uid, and rakp4Check and deriveSessionKeys with the
 * resulting SIK. sealPayload encrypts before it signs, and openPayload checks the integrity code
 * before it decrypts, so the code always covers the encrypted bytes.
 */
#include "rmcp_plus_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>

namespace rmcpplus {

namespace {

// findCipherSuite searches this table by id, so only these seven ids are known; each row fixes the
// authentication, integrity and confidentiality algorithms.
const CipherSuite kSuites[] = {
    {0, kAuthRakpNone, kIntegrityNone, kConfidentialityNone},
    {1, kAuthRakpHmacSha1, kIntegrityNone, kConfidentialityNone},
    {2, kAuthRakpHmacSha1, kIntegrityHmacSha1_96, kConfidentialityNone},
    {3, kAuthRakpHmacSha1, kIntegrityHmacSha1_96, kConfidentialityAesCbc128},
    {15, kAuthRakpHmacSha256, kIntegrityNone, kConfidentialityNone},
    {16, kAuthRakpHmacSha256, kIntegrityHmacSha256_128, kConfidentialityNone},
    {17, kAuthRakpHmacSha256, kIntegrityHmacSha256_128, kConfidentialityAesCbc128},
};

constexpr size_t kAesBlock = 16;
constexpr size_t kAesKeyLen = 16;
constexpr size_t kSha1IntegrityLen = 12;   // HMAC-SHA1-96; also the RAKP 4 check of SHA-1
constexpr size_t kSha256IntegrityLen = 16; // HMAC-SHA256-128; also the RAKP 4 check of SHA-256
constexpr size_t kKeyConstantLen = 20;     // K1 and K2 are HMAC_SIK of 20 bytes 01h or 02h

// RAKP-none and unknown values give null, which makes hmac return an empty result.
const EVP_MD* digestOf(uint8_t authAlg) {
    switch (authAlg) {
    case kAuthRakpHmacSha1: return EVP_sha1();
    case kAuthRakpHmacSha256: return EVP_sha256();
    default: return nullptr;
    }
}

// Any algorithm other than SHA-256 is treated as SHA-1 here, so the RAKP 4 check is 12 bytes, or
// 16 bytes with SHA-256.
size_t rakp4Len(uint8_t authAlg) { return authAlg == kAuthRakpHmacSha256 ? kSha256IntegrityLen : kSha1IntegrityLen; }

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Role byte, then a one-byte name length, then the name; the RAKP codes and the SIK all cover the
// name in this form.
void appendName(Bytes& b, uint8_t role, const std::string& user) {
    b.push_back(role);
    b.push_back(static_cast<uint8_t>(user.size()));
    b.insert(b.end(), user.begin(), user.end());
}

// Frees the context on every return path of aesRun; p is null if allocation failed, and aesRun
// checks for that.
struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

// OpenSSL padding is turned off because RMCP+ pads on its own, so n must be a multiple of 16 or
// the final call fails. Only the first 16 bytes of k2 (an HMAC of 20 or 32 bytes) are used as the
// key. out gets one spare block of room and is then trimmed to the bytes actually written.
bool aesRun(bool encrypt, const Bytes& k2, const uint8_t* iv, const uint8_t* in, size_t n, Bytes& out) {
    CipherCtx c;
    if (c.p == nullptr || k2.size() < kAesKeyLen ||
        EVP_CipherInit_ex(c.p, EVP_aes_128_cbc(), nullptr, k2.data(), iv, encrypt ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(c.p, 0);
    out.resize(n + kAesBlock);
    int len1 = 0, len2 = 0;
    if (EVP_CipherUpdate(c.p, out.data(), &len1, in, static_cast<int>(n)) != 1 ||
        EVP_CipherFinal_ex(c.p, out.data() + len1, &len2) != 1)
        return false;
    out.resize(static_cast<size_t>(len1 + len2));
    return true;
}

// Matches the callback shape encodeDatagram takes; ctx is the SessionKeys. HMAC-SHA256-128
// integrity uses SHA-256 with K1, and anything else uses SHA-1. The full digest is returned, and
// openPayload cuts it to integrityLen.
Bytes macWith(const void* ctx, const Bytes& covered) {
    const SessionKeys& k = *static_cast<const SessionKeys*>(ctx);
    return hmac(k.integrity == kIntegrityHmacSha256_128 ? kAuthRakpHmacSha256 : kAuthRakpHmacSha1, k.k1, covered);
}

} // namespace

// Returns a pointer into the static table, so it stays valid for the life of the program.
const CipherSuite* findCipherSuite(uint8_t id) {
    for (const CipherSuite& s : kSuites)
        if (s.id == id) return &s;
    return nullptr;
}

std::string describe(const CipherSuite& s) {
    const bool sha256 = s.auth == kAuthRakpHmacSha256;
    // The integrity name follows the authentication hash, not the integrity value, so suite 3
    // reads "3 (HMAC-SHA1, HMAC-SHA1-96, AES-CBC-128)".
    std::string t = std::to_string(s.id) + " (" + (s.auth == kAuthRakpNone ? "RAKP-none" : sha256 ? "HMAC-SHA256" : "HMAC-SHA1");
    t += s.integrity == kIntegrityNone ? ", no integrity" : sha256 ? ", HMAC-SHA256-128" : ", HMAC-SHA1-96";
    t += s.confidentiality == kConfidentialityNone ? ", no encryption)" : ", AES-CBC-128)";
    return t;
}

Bytes hmac(uint8_t authAlg, const Bytes& key, const Bytes& data) {
    const EVP_MD* md = digestOf(authAlg);
    if (md == nullptr) return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // An empty key or empty data points at this byte, so HMAC never receives a null pointer, even
    // with a zero length.
    static const uint8_t kEmpty = 0;
    if (HMAC(md, key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()), data.empty() ? &kEmpty : data.data(),
             data.size(), out, &len) == nullptr)
        return {};
    Bytes r(out, out + len);
    // The digest buffer on the stack is cleansed once it has been copied out.
    OPENSSL_cleanse(out, sizeof out);
    return r;
}

bool sameCode(const Bytes& expected, const Bytes& got) {
    // The lengths are compared first; CRYPTO_memcmp then takes the same time wherever the bytes
    // differ.
    return expected.size() == got.size() && CRYPTO_memcmp(expected.data(), got.data(), got.size()) == 0;
}

// Input is cut to kPasswordLen and zero-filled, so a 5-byte password becomes those 5 bytes
// followed by zeros up to 20.
Bytes paddedKey(const Bytes& secret) {
    Bytes k(secret.begin(), secret.begin() + static_cast<long>(std::min(secret.size(), kPasswordLen)));
    k.resize(kPasswordLen, 0);
    return k;
}

// Covers console id, BMC id, console random, BMC random, GUID, role, name length and name, in that
// order, keyed with K_uid; both ends must build exactly these bytes.
Bytes rakp2Code(const RakpValues& v, const Bytes& kuid) {
    Bytes d;
    putU32(d, v.consoleSessionId);
    putU32(d, v.bmcSessionId);
    append(d, v.consoleRandom);
    append(d, v.bmcRandom);
    append(d, v.bmcGuid);
    appendName(d, v.role, v.user);
    return hmac(v.auth, kuid, d);
}

// Covers BMC random, console session id, role and name.
Bytes rakp3Code(const RakpValues& v, const Bytes& kuid) {
    Bytes d = v.bmcRandom;
    putU32(d, v.consoleSessionId);
    appendName(d, v.role, v.user);
    return hmac(v.auth, kuid, d);
}

// Covers console random, BMC random, role and name, keyed with kg.
Bytes sessionIntegrityKey(const RakpValues& v, const Bytes& kg) {
    Bytes d = v.consoleRandom;
    append(d, v.bmcRandom);
    appendName(d, v.role, v.user);
    return hmac(v.auth, kg, d);
}

Bytes rakp4Check(const RakpValues& v, const Bytes& sik) {
    Bytes d = v.consoleRandom;
    putU32(d, v.bmcSessionId);
    append(d, v.bmcGuid);
    Bytes code = hmac(v.auth, sik, d);
    // For example, a 20-byte SHA-1 digest is cut to 12 bytes and a 32-byte SHA-256 digest to 16.
    if (code.size() > rakp4Len(v.auth)) code.resize(rakp4Len(v.auth));
    return code;
}

// Zero means no integrity code, and sealPayload then sends the packet unsigned.
size_t SessionKeys::integrityLen() const {
    switch (integrity) {
    case kIntegrityHmacSha1_96: return kSha1IntegrityLen;
    case kIntegrityHmacSha256_128: return kSha256IntegrityLen;
    default: return 0;
    }
}

// K1 signs packets and K2 supplies the AES key; both use the suite's authentication hash.
SessionKeys deriveSessionKeys(const CipherSuite& s, const Bytes& sik) {
    SessionKeys k;
    k.integrity = s.integrity;
    k.confidentiality = s.confidentiality;
    k.k1 = hmac(s.auth, sik, Bytes(kKeyConstantLen, 0x01));
    k.k2 = hmac(s.auth, sik, Bytes(kKeyConstantLen, 0x02));
    return k;
}

Bytes aesEncrypt(const Bytes& k2, const Bytes& plain) {
    Bytes padded = plain;
    // Pad bytes plus the trailing length byte fill the last block. With 10 bytes, (16 - 11 % 16) %
    // 16 gives 5 pad bytes 01..05 and then 05, 16 bytes in all; with 15 bytes, no pad bytes and a
    // single 00.
    size_t pad = (kAesBlock - (plain.size() + 1) % kAesBlock) % kAesBlock;
    for (size_t i = 1; i <= pad; ++i) padded.push_back(static_cast<uint8_t>(i));
    padded.push_back(static_cast<uint8_t>(pad));
    Bytes out(kAesBlock);
    Bytes cipher;
    if (!randomBytes(out.data(), kAesBlock) || !aesRun(true, k2, out.data(), padded.data(), padded.size(), cipher))
        return {};
    // The result is the random IV followed by the ciphertext; it is empty on failure.
    append(out, cipher);
    return out;
}

bool aesDecrypt(const Bytes& k2, const Bytes& carried, Bytes& plain) {
    // At least the IV plus one block is required, in whole blocks.
    if (carried.size() < 2 * kAesBlock || carried.size() % kAesBlock != 0) return false;
    if (!aesRun(false, k2, carried.data(), carried.data() + kAesBlock, carried.size() - kAesBlock, plain)) return false;
    if (plain.empty()) return false;
    // The last plaintext byte is the pad length. It must be below 16, and the pad bytes before it
    // must read 1, 2, 3 and so on; for example, ... 01 02 03 03 loses four bytes.
    size_t pad = plain.back();
    if (pad >= kAesBlock || pad + 1 > plain.size()) return false;
    for (size_t i = 0; i < pad; ++i)
        if (plain[plain.size() - 1 - pad + i] != i + 1) return false;
    plain.resize(plain.size() - 1 - pad);
    return true;
}

Bytes sealPayload(const SessionKeys& k, uint32_t sessionId, uint32_t sequence, const Bytes& ipmiMessage) {
    SessionHeader h;
    h.sessionId = sessionId;
    h.sequence = sequence;
    h.payloadType = kPayloadIpmi;
    Bytes payload = ipmiMessage;
    // Encryption comes first, so the integrity code added below covers the ciphertext.
    if (k.confidentiality == kConfidentialityAesCbc128) {
        payload = aesEncrypt(k.k2, ipmiMessage);
        h.payloadType |= kPayloadEncrypted;
    }
    if (k.integrity == kIntegrityNone) return encodeDatagram(h, payload);
    h.payloadType |= kPayloadAuthenticated;
    return encodeDatagram(h, payload, k.integrityLen(), macWith, &k);
}

bool openPayload(const SessionKeys& k, const Datagram& d, Bytes& ipmiMessage, std::string& why) {
    const uint8_t type = d.header.payloadType;
    // Both the RMCP+ format and an IPMI payload type are required, whatever the encrypted and
    // authenticated flag bits say.
    if (d.header.authType != kAuthFormatRmcpPlus || (type & kPayloadTypeMask) != kPayloadIpmi) {
        why = "not an IPMI payload of the session";
        return false;
    }
    if (k.integrity != kIntegrityNone) {
        if (!(type & kPayloadAuthenticated)) {
            why = "packet without its integrity code";
            return false;
        }
        Bytes expected = macWith(&k, d.signedPart);
        expected.resize(k.integrityLen());
        if (!sameCode(expected, d.integrity)) {
            why = "bad integrity code";
            return false;
        }
    }
    // When the keys agree on encryption, the encrypted flag is mandatory and the padding must
    // check out.
    if (k.confidentiality != kConfidentialityNone) {
        if (!(type & kPayloadEncrypted) || !aesDecrypt(k.k2, d.payload, ipmiMessage)) {
            why = "payload not encrypted as agreed";
            return false;
        }
        return true;
    }
    ipmiMessage = d.payload;
    return true;
}

// RAND_bytes takes an int length.
bool randomBytes(uint8_t* p, size_t n) { return RAND_bytes(p, static_cast<int>(n)) == 1; }

void wipe(Bytes& b) {
    // The bytes are overwritten before clear() sets the size to zero.
    if (!b.empty()) OPENSSL_cleanse(b.data(), b.size());
    b.clear();
}

void wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

} // namespace rmcpplus
