// The sending half of a TLS record layer for AES-GCM (TLS 1.2 and 1.3), keyed from the
// kernel's crypto record that OpenSSL hands over for the kernel's TLS. Where the kernel does
// not take the keys, the session seals its records with it in user space: straight from the
// caller's bytes into the bytes that are sent, with none of the copies OpenSSL's own record
// layer makes (the plaintext into its buffer, the records into ours). The records are those
// OpenSSL or the kernel would make: the same nonces, additional data and sequence numbers.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

class TlsRecordWriter {
public:
    static constexpr size_t MAX_PLAINTEXT = 16384;
    static constexpr unsigned char APPLICATION_DATA = 23;

    TlsRecordWriter() = default;
    ~TlsRecordWriter();
    TlsRecordWriter(const TlsRecordWriter&) = delete;
    TlsRecordWriter& operator=(const TlsRecordWriter&) = delete;

    // Takes the keys, IV and sequence number of cryptoInfo (the kernel's tls12_crypto_info_*
    // layout); false for anything but AES-GCM with TLS 1.2 or 1.3.
    bool start(const void* cryptoInfo);
    bool active() const { return ctx != nullptr; }

    // Wire bytes of the records that carry len bytes.
    size_t sealedSize(size_t len) const;
    // Seals len bytes of content type as records of at most MAX_PLAINTEXT bytes into out
    // (room for sealedSize(len)); returns the bytes written, 0 on a cipher failure.
    size_t seal(unsigned char type, const unsigned char* data, size_t len, unsigned char* out);

private:
    size_t sealOne(unsigned char type, const unsigned char* data, size_t len, unsigned char* out);

    EVP_CIPHER_CTX* ctx = nullptr;
    bool tls13 = false;
    unsigned char salt[4] = {};
    unsigned char iv[8] = {};   // TLS 1.2: the explicit nonce of the next record
    unsigned char seq[8] = {};  // the next record's sequence number
};
