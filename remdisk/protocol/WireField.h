// Fixed-position fields of MEDP headers and payloads, declared once per message and used
// both to encode and to decode it. Integers are big-endian (ZInteger); one- and two-byte
// fields read back unsigned, four-byte fields signed.
#pragma once

#include <cstddef>

#include "foundation/ZInteger.h"

struct WireField {
    int offset;
    int width;  // 1, 2 or 4 bytes

    constexpr int end() const { return offset + width; }

    int get(const unsigned char* buf) const {
        switch (width) {
        case 1:
            return buf[offset];
        case 2:
            return static_cast<unsigned short>(ZInteger::decodeShort(buf, offset));
        default:
            return ZInteger::decodeInt(buf, offset);
        }
    }

    // Writes the low width bytes of v.
    void put(unsigned char* buf, int v) const {
        switch (width) {
        case 1:
            buf[offset] = static_cast<unsigned char>(v);
            break;
        case 2:
            ZInteger::encodeShort(buf, offset, static_cast<short>(v));
            break;
        default:
            ZInteger::encodeInt(buf, offset, v);
            break;
        }
    }
};

constexpr WireField u8At(int offset) { return {offset, 1}; }
constexpr WireField u16At(int offset) { return {offset, 2}; }
constexpr WireField s32At(int offset) { return {offset, 4}; }

// A payload field bound to the int member of Message that it carries.
template <class Message>
struct MessageField {
    WireField at;
    int Message::*member;
};

template <class Message, std::size_t N>
void putFields(unsigned char* buf, const Message& m, const MessageField<Message> (&fields)[N]) {
    for (const MessageField<Message>& f : fields)
        f.at.put(buf, m.*f.member);
}

template <class Message, std::size_t N>
void getFields(const unsigned char* buf, Message& m, const MessageField<Message> (&fields)[N]) {
    for (const MessageField<Message>& f : fields)
        m.*f.member = f.at.get(buf);
}

// Bytes the fields take up from the start of the payload.
template <class Message, std::size_t N>
constexpr int fieldsEnd(const MessageField<Message> (&fields)[N]) {
    int end = 0;
    for (const MessageField<Message>& f : fields)
        end = f.at.end() > end ? f.at.end() : end;
    return end;
}
