/*
 * Runs the HSHK set-up exchange. getSocket writes a fixed-layout request offering capabilities and
 * random bytes. receiveSessionSetup then parses the reply, adopts its random data and picks plain
 * or TLS. It may move to a separate session port, and runs the TLS handshake and certificate
 * check. The object owns socket until getSocket returns it; on a null result or an exception, the
 * connection it opened is closed and deleted.
 */
#include "session/ProtocolHSHK.h"

#include <cstdlib>
#include <cstring>

#include "foundation/KernelTls.h"
#include "foundation/ZInteger.h"
#include "foundation/ZTrace.h"

namespace {
const char* const RECEIVE = "ProtocolHSHK::receiveSessionSetup";
const int SETUP_TYPE = 0x8100;
const int REQUEST_TYPE = 0x0100;
const int FIXED_HEADER = 10;        // magic, length, type
// Example: a reply of length 21 carries no random data, while one with n random bytes needs a
// length of at least 21 + n.
const int FIXED_FIELDS = 21;        // up to and including the random data length
}  // namespace

const char* const ProtocolHSHK::BAD_SIGNATURE = "Protocol error, bad packet signature.";
const char* const ProtocolHSHK::BAD_TYPE = "Protocol error, expecting packet of with type id 0x8100.";
const char* const ProtocolHSHK::BAD_LENGTH = "Protocol error, bad packet length.";
const char* const ProtocolHSHK::PLAIN_REFUSED =
    "The controller granted only an unencrypted session connection, but REMDISK_TLS_FINGERPRINT or "
    "REMDISK_TLS_CA asks for a checked TLS connection.";

ProtocolHSHK::ProtocolHSHK(const char* h, int p)
    : magic{'H', 'S', 'H', 'K'}, host(nullptr), port(static_cast<unsigned short>(p)), silent(false),
      randomData(new unsigned char[RANDOM_LENGTH]), randomDataLength(RANDOM_LENGTH), reserved1(0),
      reserved2(0), connectionCapabilities(CAP_PLAIN | CAP_TLS), socket(nullptr) {
    // A null host is stored as an empty string, so host is always a C string that can be freed and
    // passed on.
    const char* name = h ? h : "";
    host = new char[std::strlen(name) + 1];
    std::strcpy(host, name);
    generateRandomBytes(randomData, RANDOM_LENGTH);
}

ProtocolHSHK::~ProtocolHSHK() {
    ZTRACE(1, "%s Destructor called\n", "ProtocolHSHK:");
    delete[] randomData;
    delete[] host;
}

void ProtocolHSHK::generateRandomBytes(unsigned char* buf, unsigned char count) {
    // Each std::rand() value supplies up to four bytes, low byte first. The inner bound stops at
    // count when count is not a multiple of 4.
    for (int i = 0; i < count; i += 4) {
        unsigned int v = static_cast<unsigned int>(std::rand());
        for (int k = 0; k < 4 && i + k < count; ++k)
            buf[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
}

void ProtocolHSHK::releaseSocket() {
    if (socket) {
        socket->close();
        delete socket;
        socket = nullptr;
    }
}

ZSocket* ProtocolHSHK::getSocket(int sessionType, long) {
    ZTRACE(1, "%s called\n", "ProtocolHSHK::getSocket");
    // The request carries these freshly generated bytes, not randomData.
    unsigned char random[RANDOM_LENGTH];
    generateRandomBytes(random, RANDOM_LENGTH);
    // A socket of an earlier call belongs to its caller and is left alone.
    socket = new ZSocket(host, port, silent);
    try {
        sendSessionRequest(static_cast<unsigned char>(sessionType), random, RANDOM_LENGTH);
        ZSocket* result = receiveSessionSetup();
        if (!result)
            releaseSocket();  // nothing usable granted: do not leave the connection open
        return result;        // now the caller's; closeConnection can still close it
    } catch (...) {
        releaseSocket();
        throw;
    }
}

void ProtocolHSHK::sendSessionRequest(unsigned char sessionType, unsigned char* random, unsigned char count) {
    ZTRACE(1, "%s called\n", "ProtocolHSHK::sendSessionRequest");
    if (!socket)
        return;
    // At most RANDOM_LENGTH bytes are copied and the rest of the field is zero-padded. A null
    // random writes all zeros, so the request layout stays fixed.
    int n = count < RANDOM_LENGTH ? count : RANDOM_LENGTH;
    socket->write(reinterpret_cast<const unsigned char*>(magic), 4);
    socket->writeInt(REQUEST_LENGTH);
    socket->writeShort(REQUEST_TYPE);
    socket->writeShort(0);
    socket->writeByte(sessionType);
    socket->writeByte(reserved1);
    socket->writeByte(reserved2);
    socket->writeByte(0);
    socket->writeInt(connectionCapabilities);
    socket->writeByte(RANDOM_LENGTH);
    if (n > 0 && random)
        socket->write(random, n);
    for (int i = random ? n : 0; i < RANDOM_LENGTH; ++i)
        socket->writeByte(0);
}

void ProtocolHSHK::readSessionSetup(ZInputStream& in, HSHKSetupResponse& out) {
    unsigned char head[FIXED_HEADER];
    if (in.readFully(head, 0, 4) == -1 || std::memcmp(head, "HSHK", 4) != 0)
        throw BAD_SIGNATURE;
    int length = 0;
    short type = 0;
    if (in.readInt(length) == -1 || in.readShort(type) == -1 ||
        static_cast<unsigned short>(type) != SETUP_TYPE)
        throw BAD_TYPE;
    // The upper bound keeps the body within the stack buffer below, and the lower bound guarantees
    // the fixed fields through byte 20 are present.
    if (length < FIXED_FIELDS || length > MAX_RESPONSE_LENGTH)
        throw BAD_LENGTH;

    // Offsets below are those of the whole packet; the body starts at offset 10.
    unsigned char body[MAX_RESPONSE_LENGTH - FIXED_HEADER];
    // Example: length 37 reads 27 body bytes, covering packet offsets 10 through 36.
    if (in.readFully(body, 0, length - FIXED_HEADER) == -1)
        throw BAD_LENGTH;
    // Packet offset 20 holds the random data length n; the data runs from offset 21 to 21 + n.
    int n = body[20 - FIXED_HEADER];
    if (FIXED_FIELDS + n > length)
        throw BAD_LENGTH;
    out.capabilities = ZInteger::decodeInt(body, 14 - FIXED_HEADER);
    out.sessionPort = static_cast<unsigned short>(ZInteger::decodeShort(body, 18 - FIXED_HEADER));
    out.randomDataLength = n;
    std::memcpy(out.randomData, body + (FIXED_FIELDS - FIXED_HEADER), n);
}

ZSocket* ProtocolHSHK::receiveSessionSetup() {
    ZTRACE(1, "%s called\n", RECEIVE);
    if (!socket)
        return nullptr;
    HSHKSetupResponse setup;
    readSessionSetup(*socket, setup);

    // A reply without random data leaves the client's own random bytes in place.
    if (setup.randomDataLength != 0) {
        delete[] randomData;
        randomData = new unsigned char[setup.randomDataLength];
        std::memcpy(randomData, setup.randomData, setup.randomDataLength);
        randomDataLength = static_cast<unsigned char>(setup.randomDataLength);
    }
    // Capabilities 0 grant nothing. getSocket then gets null and releases the set-up socket.
    if (setup.capabilities == 0)
        return nullptr;
    // When both are granted, plain is chosen over TLS.
    if (setup.capabilities & CAP_PLAIN) {
        connectionCapabilities = CAP_PLAIN;
    } else if (setup.capabilities & CAP_TLS) {
        connectionCapabilities = CAP_TLS;
    } else {
        ZTRACE(0, "%s Unsupported connection type requested. capabilities=%i\n", RECEIVE, setup.capabilities);
        return nullptr;
    }
    ZTRACE(1, "%s capabilities=%i\n", RECEIVE, setup.capabilities);
    // The login that follows carries credentials: with a certificate check asked for, they
    // never travel unencrypted.
    if (connectionCapabilities == CAP_PLAIN && peerCheck && peerCheck->active()) {
        ZTRACE(0, "%s %s\n", RECEIVE, PLAIN_REFUSED);
        throw PLAIN_REFUSED;
    }

    ZSocket* session = socket;
    // A non-zero session port means the session runs on a second connection to the same host;
    // otherwise the set-up socket itself becomes the session socket.
    if (setup.sessionPort != 0) {
        session = new ZSocket(host, setup.sessionPort);
        if (session->getSocketState() != ZSocket::CONNECTED) {
            // The non-silent constructor reports a socket it could not create and returns.
            delete session;
            throw "Unable to connect.";
        }
    }
    try {
        if (connectionCapabilities == CAP_TLS) {
            ZTRACE(0, "%s SSL Connection setup\n", RECEIVE);
            session->takeSendKeys(KernelTls::wanted());
            const bool tls = session->sslConnect();
            // Nothing is written before the certificate has passed.
            if (peerCheck)
                peerCheck->verify(session->tlsSession(), host, session->peerPort());
            session->setSSLConnection(tls);
        }
    } catch (...) {
        // Only a separate session connection is freed here. The set-up socket is left for
        // getSocket's handler to release.
        if (session != socket) {
            session->close();
            delete session;
        }
        throw;
    }
    if (session != socket) {
        // The setup connection has served its purpose once the session connection is up.
        releaseSocket();
        socket = session;
    }
    ZTRACE(1, "%s session setup complete.\n", RECEIVE);
    return socket;
}

// Closes but does not delete, since the socket may already belong to the caller of getSocket.
void ProtocolHSHK::closeConnection() {
    ZTRACE(1, "%s called\n", "ProtocolHSHK::closeConnection");
    if (socket)
        socket->close();
}
