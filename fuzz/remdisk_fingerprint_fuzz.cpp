// Fuzzes the parser of REMDISK_TLS_FINGERPRINT: any text is either refused or gives a digest
// whose printed form parses back to the same digest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/TlsPeerCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    unsigned char digest[TlsPeerCheck::kDigestLength];
    if (!TlsPeerCheck::parseFingerprint(text, digest))
        return 0;
    unsigned char again[TlsPeerCheck::kDigestLength];
    if (!TlsPeerCheck::parseFingerprint(TlsPeerCheck::formatFingerprint(digest), again) ||
        std::memcmp(digest, again, sizeof digest) != 0)
        __builtin_trap();
    return 0;
}
