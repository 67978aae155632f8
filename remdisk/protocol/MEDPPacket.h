// Base of every MEDP message: the 12-byte packet header and the big-endian helpers.
//
// Header: "MEDP", packet length (signed 32-bit, header included), packet type (16-bit),
// disk id (16-bit). Every integer in MEDP is big-endian; fields are packed.
#pragma once

#include <string>

#include "protocol/WireField.h"

class MEDPPacket {
public:
    static constexpr int HEADER_SIZE = 12;
    // Header fields after the "MEDP" magic.
    static constexpr WireField LENGTH_FIELD = s32At(4);
    static constexpr WireField TYPE_FIELD = u16At(8);
    static constexpr WireField DISK_ID_FIELD = u16At(10);

    // Message types; the high bit marks messages sent by the controller.
    enum Type {
        LOGIN = 0x0100,
        GET_VDISK_INFO = 0x0200,
        VDISK_REQUEST = 0x0210,
        VDISK_REQUEST2 = 0x0211,
        VDISK_RELEASE_CLIENT = 0x0220,
        READ_RESPONSE = 0x0300,
        HEARTBEAT = 0x0400,
        CLIENT_STATUS = 0x0410,
        LOGIN_RESPONSE = 0x8100,
        VDISK_INFO = 0x8200,
        VDISK_RELEASE_CONTROLLER = 0x8240,
        READ_REQUEST = 0x8300,
        VDISK_WRITE = 0x8310,
        DEVICE_STATUS = 0x8410,
    };

    // Thrown (as a C string) by decoders when the payload is too short for the fixed fields
    // the message carries.
    static const char* const SHORT_PAYLOAD;

    explicit MEDPPacket(int type);
    virtual ~MEDPPacket();
    MEDPPacket(const MEDPPacket&) = delete;
    MEDPPacket& operator=(const MEDPPacket&) = delete;

    // Short name of the message kind for trace lines.
    virtual std::string getDisplayMessage() = 0;
    // New buffer of exactly getPayloadLength() bytes (caller frees with delete[]), or null
    // when the message has no payload.
    virtual unsigned char* encodePayload() = 0;
    // Fills the object from a received packet; packetLength is the whole length from the
    // header and payload holds packetLength - 12 valid bytes.
    virtual void decode(unsigned char* header, unsigned char* payload, int packetLength);
    virtual int getPacketLength();
    virtual int getPayloadLength();
    // New 12-byte buffer (caller frees with delete[]).
    virtual unsigned char* encodeHeader();
    virtual void decodeHeader(unsigned char* header);
    // The message as one that carries blocks (read responses, writes), else null: the send
    // path asks for every packet, without a dynamic_cast.
    virtual class BlockDataMessage* asBlockData() { return nullptr; }

    int getPacketType() const { return packetType; }

    static unsigned char* encodeHeader(short type, int length);
    // Big-endian helpers of the message API, kept for its users; the byte work is ZInteger's.
    static void encodeShort(unsigned char* buf, int pos, short v) { ZInteger::encodeShort(buf, pos, v); }
    static void encodeInt(unsigned char* buf, int pos, int v) { ZInteger::encodeInt(buf, pos, v); }
    static void encodeString(unsigned char* buf, int pos, const char* s);
    static int decodeShort(const unsigned char* buf, int pos) { return u16At(pos).get(buf); }
    static int decodeInt(const unsigned char* buf, int pos) { return ZInteger::decodeInt(buf, pos); }

protected:
    // Refuses a received packet whose payload is shorter than needed bytes.
    static void requirePayload(int packetLength, int needed);
    // Header with the disk id in bytes 10-11, for the messages that name a disk.
    unsigned char* encodeHeaderWithDisk(int diskId);
    static int decodeDiskId(const unsigned char* header) { return DISK_ID_FIELD.get(header); }
    // New zero-filled payload buffer of getPayloadLength() bytes.
    unsigned char* newPayload();

    // New payload buffer with the fields of message m written in.
    template <class Message, std::size_t N>
    unsigned char* encodeFields(const Message& m, const MessageField<Message> (&fields)[N]) {
        unsigned char* buf = newPayload();
        putFields(buf, m, fields);
        return buf;
    }
    // Base decode, then the fields into m after checking the payload holds them. Returns
    // the disk id from the header.
    template <class Message, std::size_t N>
    int decodeFields(Message& m, unsigned char* header, unsigned char* payload, int length,
                     const MessageField<Message> (&fields)[N]) {
        MEDPPacket::decode(header, payload, length);
        requirePayload(length, fieldsEnd(fields));
        getFields(payload, m, fields);
        return decodeDiskId(header);
    }

    int packetType;
    int packetLength;
};
