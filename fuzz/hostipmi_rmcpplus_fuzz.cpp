// Everything the RMCP+ client parses from the network: a datagram (either session header,
// with and without an integrity trailer), the set-up replies (Open Session Response, RAKP 2
// and 4), cipher suite records, and a session packet opened with keys of each protection
// (integrity only: the trailer; encryption only: AES-CBC and its padding; both).
#include "rmcp_plus_crypto.h"
#include "rmcp_plus_wire.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace rmcpplus;

namespace {

const SessionKeys& keys(uint8_t suite) {
    static const SessionKeys k3 = deriveSessionKeys(*findCipherSuite(3), Bytes(20, 0x11));
    static const SessionKeys k17 = deriveSessionKeys(*findCipherSuite(17), Bytes(32, 0x22));
    static const SessionKeys k2 = deriveSessionKeys(*findCipherSuite(2), Bytes(20, 0x33));
    static const SessionKeys encryptOnly = [] {
        SessionKeys k = k3;
        k.integrity = kIntegrityNone;
        return k;
    }();
    switch (suite % 4) {
    case 0: return k3;
    case 1: return k17;
    case 2: return k2;
    default: return encryptOnly;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const uint8_t* p = data + 1;
    const size_t n = size - 1;
    const Bytes raw(p, p + n);
    std::string why;
    for (size_t integrityLen : {size_t(0), size_t(12), size_t(16)}) {
        Datagram d;
        if (!decodeDatagram(p, n, integrityLen, d, why)) continue;
        if (d.payload.size() > n || d.integrity.size() != (d.signedPart.empty() ? 0 : integrityLen)) __builtin_trap();
        IpmiMessage m;
        decodeIpmiResponse(d.payload, m);
        const SessionKeys& k = keys(selector);
        if (integrityLen == k.integrityLen()) {
            Bytes plain;
            if (openPayload(k, d, plain, why)) decodeIpmiResponse(plain, m);
        }
    }
    OpenSessionResponse osr;
    Rakp2 r2;
    Rakp4 r4;
    IpmiMessage m;
    decode(raw, osr);
    decode(raw, r2);
    decode(raw, r4);
    decodeIpmiResponse(raw, m);
    if (cipherSuiteIds(raw).size() > n) __builtin_trap();
    Bytes plain;
    aesDecrypt(keys(0).k2, raw, plain);
    if (plain.size() > n) __builtin_trap();
    return 0;
}
