/*
 * Hands the send direction of an OpenSSL-negotiated connection to the kernel's TLS layer and
 * writes through it: once startSending has succeeded on a socket, what sendRecord, sendAll and
 * sendFile write leaves it as records the kernel encrypts. Every call retries on EINTR, and
 * sendRecord alone does not block.
 */
#include "foundation/KernelTls.h"

#include <linux/tls.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef SOL_TLS
#define SOL_TLS 282
#endif

namespace KernelTls {

namespace {

// The size of the kernel's crypto record for a cipher type; 0 for one we do not hand over.
socklen_t cryptoInfoSize(uint16_t cipherType) {
    // Gives the byte size setsockopt needs for each cipher's crypto record; an unlisted cipher
    // yields 0, which startSending takes as a refusal.
    struct Size {
        uint16_t type;
        socklen_t bytes;
    };
    static const Size sizes[] = {
        {TLS_CIPHER_AES_GCM_128, sizeof(tls12_crypto_info_aes_gcm_128)},
        {TLS_CIPHER_AES_GCM_256, sizeof(tls12_crypto_info_aes_gcm_256)},
    };
    for (const Size& s : sizes)
        if (s.type == cipherType)
            return s.bytes;
    return 0;
}

}  // namespace

bool wanted() {
    const char* v = std::getenv(kVariable);
    // Only the exact text "off" turns the hand-over off; "OFF" or "0" leave it on.
    return !(v && std::strcmp(v, "off") == 0);
}

bool startSending(int fd, const void* cryptoInfo, const char*& refusal) {
    // Each refusal is set before the step it names, so after a false return it tells which step
    // failed; errno stays 0 when no system call ran.
    refusal = "no connection";
    errno = 0;
    if (fd < 0 || !cryptoInfo)
        return false;
    tls_crypto_info header;
    std::memcpy(&header, cryptoInfo, sizeof header);
    const socklen_t size = cryptoInfoSize(header.cipher_type);
    refusal = "a cipher or TLS version not handed to the kernel";
    if (size == 0 || (header.version != TLS_1_2_VERSION && header.version != TLS_1_3_VERSION))
        return false;
    static const char ulp[] = "tls";
    refusal = "the kernel has no tls protocol (TCP_ULP)";
    // The tls upper layer must be attached before SOL_TLS options exist on the socket, hence this
    // order.
    if (::setsockopt(fd, SOL_TCP, TCP_ULP, ulp, sizeof ulp) != 0)
        return false;
    refusal = "the kernel refused the send keys (TLS_TX)";
    return ::setsockopt(fd, SOL_TLS, TLS_TX, cryptoInfo, size) == 0;
}

ssize_t sendRecord(int fd, unsigned char recordType, const void* data, size_t len) {
    // The record type travels as a TLS_SET_RECORD_TYPE control message; without one the kernel
    // sends the bytes as application data.
    char control[CMSG_SPACE(sizeof recordType)] = {};
    iovec part{const_cast<void*>(data), len};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_TLS;
    c->cmsg_type = TLS_SET_RECORD_TYPE;
    c->cmsg_len = CMSG_LEN(sizeof recordType);
    std::memcpy(CMSG_DATA(c), &recordType, sizeof recordType);
    ssize_t n;
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool sendAll(int fd, const unsigned char* data, size_t len, bool more) {
    const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    while (len > 0) {
        ssize_t n = ::send(fd, data, len, flags);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return counts as failure, since otherwise the loop could spin forever.
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

int64_t sendFile(int fd, int file, int64_t position, int64_t len) {
    int64_t sent = 0;
    while (sent < len) {
        off_t at = static_cast<off_t>(position + sent);
        ssize_t n = ::sendfile(fd, file, &at, static_cast<size_t>(len - sent));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return sent > 0 ? sent : -1;
        if (n == 0)
            break;  // the file ends here
        sent += n;
    }
    return sent;
}

}  // namespace KernelTls
