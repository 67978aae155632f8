// Which bytes of an extended configuration parameter are secret (passwords, community
// strings, the server's private key), so that the dumps of its transfer never show them. The
// parameter's wire form is walked in order as it is sent or as its chunks arrive: where a
// string lies depends on the length bytes before it.
#pragma once

#include "racipmi_private.h"

struct RacField;

class RacSecretBytes {
public:
    // The secret layout of the parameter at token and index (none for most).
    RacSecretBytes(u8 token, u8 index);
    // Whether any byte of the parameter can be secret.
    bool any() const { return whole || fields != nullptr; }
    // Flags the next n bytes of the wire form, which start at wire offset `offset` (the
    // 5-byte header first, then the data, in order; offsets already walked are not repeated).
    void classify(const u8* bytes, u32 n, u32 offset, bool* secret);

private:
    bool next(u8 byte);

    bool whole = false;             // every data byte is secret
    const RacField* fields = nullptr;
    u8 fieldCount = 0;
    u8 field = 0;                   // the field the next data byte belongs to
    u16 left = 0;                   // bytes still to come of that field's value
    bool inValue = false;           // within an integer or a string's characters
    u32 walked = 0;                 // wire offset of the next byte
};
