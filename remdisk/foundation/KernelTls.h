// The kernel's TLS (Linux's "tls" upper layer protocol) for a connection whose handshake ran
// in OpenSSL: once the kernel holds the send keys, plain send() and sendfile() on the
// descriptor go out as TLS records, a record ending with each call (unless MSG_MORE), so
// the data never passes through OpenSSL's buffers and file data never through ours.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace KernelTls {

// "off" in this variable keeps every record in user space (for comparison, or for a kernel
// that misbehaves); unset or any other value lets the kernel carry them where it can.
constexpr const char* kVariable = "REMDISK_KTLS";
bool wanted();

// OpenSSL's request to hand the send direction to the kernel: cryptoInfo is the kernel's
// crypto record for the negotiated cipher (its version and cipher type come first). Attaches
// the "tls" protocol to the connected socket fd and installs the keys; false when the
// kernel refuses (no tls module, a cipher or version it lacks), the socket then unchanged
// for user-space TLS; refusal then says why (a static text; errno holds the system's error).
bool startSending(int fd, const void* cryptoInfo, const char*& refusal);

// One record of the given content type (an alert or handshake message) through a socket
// whose kernel sends: what OpenSSL writes outside application data.
ssize_t sendRecord(int fd, unsigned char recordType, const void* data, size_t len);

// Sends all len bytes (blocking; EINTR retried): true when done. more: the record stays
// open for what the next call sends.
bool sendAll(int fd, const unsigned char* data, size_t len, bool more);
// Sends len bytes of file at position straight from the page cache (blocking): the bytes
// sent, short only at the file's end, or -1 with errno set.
int64_t sendFile(int fd, int file, int64_t position, int64_t len);

}  // namespace KernelTls
