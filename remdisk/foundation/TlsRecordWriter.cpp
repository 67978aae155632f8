/*
 * Seals outgoing TLS records with AES-GCM in user space. start() copies the key, salt, IV and
 * sequence number out of the kernel's crypto record and keys an EVP context. seal() then cuts the
 * data into MAX_PLAINTEXT chunks, and sealOne() writes each record's header, nonce, additional
 * data, ciphertext and tag. The sequence number, and under TLS 1.2 the explicit nonce, advance
 * after every record sealed, so records must be sent in the order they were sealed.
 */
#include "foundation/TlsRecordWriter.h"

#include <linux/tls.h>

#include <algorithm>
#include <cstring>

namespace {

const size_t HEADER = 5;
const size_t TAG = 16;
const size_t EXPLICIT_NONCE = 8;  // TLS 1.2

// Big-endian increment of an 8-byte counter.
void increment(unsigned char (&counter)[8]) {
    // Carries from the last byte upward and stops at the first byte that does not wrap, e.g. ...00
    // FF becomes ...01 00.
    for (int i = 7; i >= 0; --i)
        if (++counter[i] != 0)
            break;
}

// The parts of the kernel's crypto records we use; both AES-GCM layouts share the order.
template <class Info>
void copyKeys(const Info& info, unsigned char* key, size_t& keyLength, unsigned char* iv, unsigned char* salt,
              unsigned char* seq) {
    // The key size comes from the layout, 16 bytes for AES-128 and 32 for AES-256, so both fit the
    // 32-byte buffer in start().
    keyLength = sizeof info.key;
    std::memcpy(key, info.key, sizeof info.key);
    std::memcpy(iv, info.iv, sizeof info.iv);
    std::memcpy(salt, info.salt, sizeof info.salt);
    std::memcpy(seq, info.rec_seq, sizeof info.rec_seq);
}

}  // namespace

TlsRecordWriter::~TlsRecordWriter() {
    if (ctx)
        EVP_CIPHER_CTX_free(ctx);
}

bool TlsRecordWriter::start(const void* cryptoInfo) {
    if (!cryptoInfo)
        return false;
    tls_crypto_info header;
    // Only the common header is read first, because version and cipher_type decide which full
    // layout cryptoInfo holds; memcpy makes no assumption about its alignment.
    std::memcpy(&header, cryptoInfo, sizeof header);
    if (header.version != TLS_1_2_VERSION && header.version != TLS_1_3_VERSION)
        return false;
    unsigned char key[32];
    size_t keyLength = 0;
    const EVP_CIPHER* cipher;
    if (header.cipher_type == TLS_CIPHER_AES_GCM_128) {
        tls12_crypto_info_aes_gcm_128 info;
        std::memcpy(&info, cryptoInfo, sizeof info);
        copyKeys(info, key, keyLength, iv, salt, seq);
        cipher = EVP_aes_128_gcm();
    } else if (header.cipher_type == TLS_CIPHER_AES_GCM_256) {
        tls12_crypto_info_aes_gcm_256 info;
        std::memcpy(&info, cryptoInfo, sizeof info);
        copyKeys(info, key, keyLength, iv, salt, seq);
        cipher = EVP_aes_256_gcm();
    } else {
        return false;
    }
    EVP_CIPHER_CTX* fresh = EVP_CIPHER_CTX_new();
    const bool ok = fresh && EVP_EncryptInit_ex(fresh, cipher, nullptr, key, nullptr) == 1;
    // The key lives on only inside the cipher context; the stack copy is wiped whether or not
    // keying succeeded.
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        EVP_CIPHER_CTX_free(fresh);
        return false;
    }
    if (ctx)
        EVP_CIPHER_CTX_free(ctx);
    ctx = fresh;
    // tls13 changes only on success, after the context it goes with is in place.
    tls13 = header.version == TLS_1_3_VERSION;
    return true;
}

size_t TlsRecordWriter::sealedSize(size_t len) const {
    // Example: TLS 1.3 with 20000 bytes gives 2 records of 5+16+1 overhead, 20044 bytes; TLS 1.2
    // gives 5+16+8 each, 20058. An empty write still costs one record, as seal() makes one.
    const size_t perRecord = HEADER + TAG + (tls13 ? 1 : EXPLICIT_NONCE);
    const size_t records = len == 0 ? 1 : (len + MAX_PLAINTEXT - 1) / MAX_PLAINTEXT;
    return len + records * perRecord;
}

size_t TlsRecordWriter::seal(unsigned char type, const unsigned char* data, size_t len, unsigned char* out) {
    size_t written = 0;
    size_t done = 0;
    // A do-while, so len 0 still yields one empty record, matching sealedSize().
    do {
        const size_t part = std::min(len - done, MAX_PLAINTEXT);
        const size_t n = sealOne(type, data + done, part, out + written);
        // Records already sealed into out have advanced the sequence number, even though 0 is
        // returned.
        if (n == 0)
            return 0;
        written += n;
        done += part;
    } while (done < len);
    return written;
}

size_t TlsRecordWriter::sealOne(unsigned char type, const unsigned char* data, size_t len, unsigned char* out) {
    if (!ctx)
        return 0;
    unsigned char nonce[12];
    // The 12-byte nonce starts as the 4-byte salt followed by the 8-byte IV.
    std::memcpy(nonce, salt, 4);
    std::memcpy(nonce + 4, iv, 8);
    unsigned char* body = out + HEADER;
    size_t bodyLength;
    unsigned char aad[13];
    size_t aadLength;
    if (tls13) {
        // The nonce is the IV with the sequence number XORed into its end; the content type
        // travels inside, the header says application data.
        for (int i = 0; i < 8; ++i)
            nonce[4 + i] ^= seq[i];
        bodyLength = len + 1 + TAG;
        out[0] = APPLICATION_DATA;
        aadLength = HEADER;
    } else {
        // An explicit nonce before the data; the additional data holds the sequence number
        // and the plaintext's length.
        std::memcpy(body, iv, EXPLICIT_NONCE);
        body += EXPLICIT_NONCE;
        bodyLength = EXPLICIT_NONCE + len + TAG;
        out[0] = type;
        std::memcpy(aad, seq, 8);
        aad[8] = type;
        // Version bytes 3,3 as TLS 1.2 records carry them; the length is the plaintext's,
        // big-endian, e.g. 16384 gives 0x40 0x00.
        aad[9] = 3;
        aad[10] = 3;
        aad[11] = static_cast<unsigned char>(len >> 8);
        aad[12] = static_cast<unsigned char>(len);
        aadLength = 13;
    }
    out[1] = 3;
    out[2] = 3;
    // Example: TLS 1.2 with 100 bytes gives a body of 8+100+16 = 124.
    out[3] = static_cast<unsigned char>(bodyLength >> 8);
    out[4] = static_cast<unsigned char>(bodyLength);
    // The TLS 1.3 additional data is the finished header, so it is copied only after the length
    // bytes are set.
    if (tls13)
        std::memcpy(aad, out, HEADER);
    int n = 0;
    int tail = 0;
    // Re-initialising with only the nonce keeps key and cipher; the additional data goes in with
    // no output buffer, and the tag follows the ciphertext (and, in TLS 1.3, the inner type byte).
    const bool ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) == 1 &&
                    EVP_EncryptUpdate(ctx, nullptr, &n, aad, static_cast<int>(aadLength)) == 1 &&
                    EVP_EncryptUpdate(ctx, body, &n, data, static_cast<int>(len)) == 1 &&
                    (!tls13 || EVP_EncryptUpdate(ctx, body + n, &tail, &type, 1) == 1) &&
                    EVP_EncryptFinal_ex(ctx, body + n + tail, &tail) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG),
                                        body + len + (tls13 ? 1 : 0)) == 1;
    if (!ok)
        return 0;
    // Each record gets the next sequence number; under TLS 1.2 the explicit nonce steps with it.
    increment(seq);
    if (!tls13)
        increment(iv);
    return HEADER + bodyLength;
}
