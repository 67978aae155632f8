// Blocking IPv4 TCP client connection that can be switched to TLS after connecting.
//
// One receive thread may read while one send thread writes (the virtual media session does
// exactly that); everything else is single-threaded. See ZSocket.cpp for how TLS keeps
// that safe.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/ZComponentLog.h"
#include "foundation/ZInputStream.h"
#include "foundation/SendBacklog.h"
#include "foundation/TlsRecordWriter.h"
#include "foundation/ZOutputStream.h"

class ZLog;

class ZSocket : public ZOutputStream, public ZInputStream {
public:
    // Values of getSocketState().
    enum State { CONNECTING = 0, CONNECTED = 1, PEER_CLOSED = 3, CONNECT_FAILED = 4, IO_ERROR = 5 };
    // Encrypted bytes that queueParts collects before they must go out: a 1 MiB answer in one
    // send (fewer, larger sends cost less CPU per byte on loopback; allocated on first use).
    static constexpr size_t BURST_LIMIT = 1024 * 1024;

    // Prepares TLS and connects; every failure is thrown as a C string ("Failed to open
    // socket\n", "could not connect to host", "Unable to connect.", "Can't get SSL
    // context"). Unless silent, prints the connecting lines.
    ZSocket(const char* host, int port, bool silent);
    // The same, not silent, reporting failures differently: a socket that cannot be created
    // is reported on standard error and the constructor returns with an unusable socket
    // (state 4); lookup and connect failures print the system error before the throw.
    ZSocket(const char* host, int port);
    // Adopts an accepted descriptor (state 1, no TLS context).
    ZSocket(int fd, const sockaddr_in& peer);
    // Shares the descriptor, byte order, address and state; no TLS.
    ZSocket(const ZSocket& other);
    ZSocket& operator=(const ZSocket&) = delete;
    // Releases the TLS objects; the descriptor is closed only by close().
    ~ZSocket() override;

    // ZOutputStream. Each does nothing (and returns -1) unless connected. A failed write
    // sets state 5 and prints "Socket write failed" with the system error.
    int write(const unsigned char* buf, int len) override;
    int writeInt(int v) override;
    int writeString(const unsigned char* s) override;
    // Sends the records queueParts left waiting, also once the peer has closed its side
    // (state 3): what TLS accepted is on its way and must not be lost.
    void flush() override;
    // With TLS the header travels in a record of its own and the body in the records that
    // follow, as two write() calls would send them; all records of the call leave in as few
    // system calls as possible.
    int writeParts(const unsigned char* head, int headLen, const unsigned char* body,
                   int bodyLen) override;
    // As writeParts, but with TLS the records may wait (at most BURST_LIMIT bytes) to leave
    // together with those of the packets that follow; flush() sends what waits. A burst of
    // packets then costs a few large sends, each header still in a record of its own.
    int queueParts(const unsigned char* head, int headLen, const unsigned char* body, int bodyLen);
    // Encrypted bytes accepted by TLS and still waiting to be sent.
    size_t waitingTlsBytes();
    // With the kernel sending the records (kernelSends()): the header in a record of its
    // own, then fixed and len bytes of file at position in the records that follow, as
    // writeParts would send fixed and that data; the file data goes from the page cache to
    // the socket. A file that ends early is read for the rest; data that cannot be had at
    // all ends the connection (state 5), since its header is already out. -1 on a failure.
    int sendFileParts(const unsigned char* head, int headLen, const unsigned char* fixed, int fixedLen,
                      int file, int64_t position, int len);
    // Hands the kernel what records still wait (as far as it takes them at once), closes the
    // descriptor, then (with TLS) resets and shuts down the TLS session. The state stays as
    // it was, so a later write fails with state 5.
    void close() override;
    virtual int writeByte(unsigned char b);
    virtual int writeShort(int v);

    // ZInputStream.
    int read(unsigned char* buf, int offset, int len) override;
    int readInt(int& v) override;
    int readShort(short& v) override;
    int readByte(unsigned char& v) override;
    // Returns -1 when the peer closes first (state 3) or on an error (state 5).
    int readFully(unsigned char* buf, int offset, int len) override;

    ZSocket& operator<<(const unsigned char* s);
    ZSocket& operator<<(const char* s);

    void setLog(ZLog& base);
    void setSilent(bool s) { silent = s; }
    int getSocketState() const { return state.load(); }
    // Routes reads, writes and close through TLS when true.
    void setSSLConnection(bool on) { useTls.store(on); }
    // Before sslConnect: after the handshake, the send direction's records are made without
    // OpenSSL's record layer where the cipher allows (AES-GCM, TLS 1.2 or 1.3): by the kernel
    // when kernelFirst and it takes the keys, else sealed here (TlsRecordWriter). Off by
    // default.
    void takeSendKeys(bool kernelFirst) {
        sendKeysWanted = true;
        kernelTlsWanted = kernelFirst;
    }
    // After sslConnect: whether the kernel encrypts and sends the records (reads stay in
    // OpenSSL). Writes then bypass OpenSSL and its lock.
    bool kernelSends() const { return kernelTx.load(); }
    // After sslConnect: whether this socket seals the records itself (see takeSendKeys).
    bool sealsOwnRecords() const { return ownRecords.load(); }
    // After sslConnect without kernelSends(): why (for a debug trace line).
    std::string kernelTlsRefusal() const;
    bool isOpen() const { return fd.load() > 0; }
    // Ends both directions of the connection without releasing the descriptor: a read
    // blocked in another thread returns at once with the end of the stream.
    void shutdownConnection();
    // Sends small writes at once instead of holding them for the peer's acknowledgement: a
    // packet header followed by its payload must not wait for a delayed ACK.
    void setNoDelay(bool on);

    void SSLSetup();
    // TLS client handshake on the connected descriptor; returns true on success, throws
    // "SSL Connection error" on failure (OpenSSL's errors are appended to "sslError.log").
    bool sslConnect();
    void ssl_error(const char* text);
    // The TLS session after sslConnect (null before), for checking the peer's certificate.
    const SSL* tlsSession() const { return ssl; }
    // The port of the peer this socket connected to.
    int peerPort() const { return ntohs(peer.sin_port); }
    static int verify_callback(int ok, X509_STORE_CTX* store);

private:
    ZSocket(const char* host, int port, bool silent, bool throwAlways);
    void connectTo(const char* host, int port, bool throwAlways);
    void releaseTls();
    int plainWrite(const unsigned char* buf, int len);
    // TLS transfers: bytes moved (> 0), 0 at a clean or unannounced end of stream, -1 on
    // an error (errno set).
    int tlsRead(unsigned char* buf, int len);
    int tlsWrite(const unsigned char* buf, int len);
    // Hands buf to TLS; the records may stay in the backlog until flushOut().
    int tlsSend(const unsigned char* buf, int len);
    // With sealsOwnRecords(): seals buf as application data records into the backlog, as
    // tlsSend would through OpenSSL (waiting for the kernel to take some when it is full).
    int sealSend(const unsigned char* buf, int len);
    // Sends what the backlog holds, waiting for room as needed: 0 when done, -1 on an error.
    int flushOut();
    // One non-blocking attempt (under sslLock): 1 when the backlog is empty, 0 when the kernel
    // has no room, -1 on an error (errno set).
    int drainOut();
    template <class Op> int sslCall(Op op);
    // Runs attempt under sslLock (EBADF once closed) until it returns anything but
    // WAIT_FOR_ROOM, waiting for the descriptor to take output in between.
    static constexpr int WAIT_FOR_ROOM = -2;
    template <class Attempt> int whenWritable(Attempt attempt);
    void appendSslErrors();

    static BIO_METHOD* bioMethod();
    static int bioWrite(BIO* bio, const char* data, int len);
    static int bioRead(BIO* bio, char* data, int len);
    static long bioCtrl(BIO* bio, int cmd, long num, void* ptr);

    std::atomic<int> fd;
    int networkOrder;
    sockaddr_in peer;
    ZComponentLog log;
    std::atomic<int> state;
    bool silent;
    SSL* ssl;
    SSL_CTX* sslContext;
    std::atomic<bool> handshakeDone;
    std::atomic<bool> useTls;
    // Whether OpenSSL may hold input the last SSL_read left (decrypted or read ahead); true
    // for a new connection, whose handshake may have read ahead.
    std::atomic<bool> readBuffered{true};
    // Input decrypted ahead of the reader's calls (only the reading thread touches it):
    // bytes inStart..inEnd of inBuf are still to be handed out.
    static constexpr int IN_BUFFER = 16 * 1024;
    std::unique_ptr<unsigned char[]> inBuf;
    int inStart = 0;
    int inEnd = 0;
    // Guards every call on ssl (see ZSocket.cpp).
    std::mutex sslLock;
    bool closed;  // under sslLock
    // Kernel TLS: asked for before the handshake; the BIO's send keys in the kernel (under
    // sslLock, set by OpenSSL during the handshake); the same, published after it; the
    // record type OpenSSL asked for its next BIO write (0: application data).
    bool sendKeysWanted = false;
    bool kernelTlsWanted = false;
    bool bioKernelTx = false;
    bool bioUserTx = false;  // the send keys in recordWriter (under sslLock)
    std::atomic<bool> ownRecords{false};
    TlsRecordWriter recordWriter;  // under sslLock
    std::atomic<bool> kernelTx{false};
    unsigned char nextRecordType = 0;
    const char* kernelRefusal = nullptr;  // null: OpenSSL never offered the keys
    int kernelRefusalErrno = 0;
    // Writes through the kernel's TLS: the whole buffer, blocking, no lock (-1 on an error).
    int kernelWrite(const unsigned char* buf, int len, bool more);
    // Encrypted records written by OpenSSL during tlsSend and not yet sent (under sslLock):
    // collecting them turns a packet's records into one send() instead of one each.
    SendBacklog backlog{BURST_LIMIT};
    bool gathering = false;  // set while tlsSend is inside SSL_write
};
