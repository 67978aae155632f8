#include "racext_secrets.h"

#include "racext_groups.h"

namespace {

constexpr u32 kWireHeaderLen = 5;
// Blob parameters that are secret as a whole: the server's private key.
constexpr struct {
    u8 token, index;
} kSecretBlobs[] = {{22, 7}};

} // namespace

RacSecretBytes::RacSecretBytes(u8 token, u8 index) {
    for (const auto& b : kSecretBlobs)
        whole |= b.token == token && b.index == index;
    std::size_t count = 0;
    const RacGroup* const* groups = racAllGroups(&count);
    for (std::size_t i = 0; i < count && !whole && fields == nullptr; ++i) {
        const RacGroup& g = *groups[i];
        if (g.token != token || g.fields == nullptr) continue;
        for (u8 f = 0; f < g.fieldCount; ++f) {
            if (g.fields[f].flags & kRacSecret) {
                fields = g.fields;
                fieldCount = g.fieldCount;
            }
        }
    }
}

bool RacSecretBytes::next(u8 byte) {
    if (whole) return true;
    while (field < fieldCount) {
        const RacField& f = fields[field];
        const bool secret = (f.flags & kRacSecret) != 0;
        if (inValue) {
            if (--left == 0) {
                inValue = false;
                ++field;
            }
            return secret;
        }
        if (f.flags & kRacNotOnWire) {
            ++field;
            continue;
        }
        if (f.width != 0) { // this byte starts an integer
            left = f.width;
            inValue = true;
            continue;
        }
        // A string's length byte: structure, not secret; its characters follow.
        left = byte;
        inValue = left != 0;
        if (!inValue) ++field;
        return false;
    }
    return false; // past the last field
}

void RacSecretBytes::classify(const u8* bytes, u32 n, u32 offset, bool* secret) {
    for (u32 i = 0; i < n; ++i) {
        const u32 at = offset + i;
        secret[i] = false;
        if (!any() || at < kWireHeaderLen || at < walked) continue;
        if (at > walked && walked > kWireHeaderLen) whole = true; // a gap: the layout is lost, hide all
        secret[i] = next(bytes[i]);
        walked = at + 1;
    }
}
