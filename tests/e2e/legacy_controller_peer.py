#!/usr/bin/env python3
"""A controller of another make for Remdisk's end-to-end tests.

It serves one whole run of Remdisk over TLS as an older controller would: the credential
request on one port, then on a second one the connection set-up (HSHK, TLS granted on the
same connection) and a virtual media session that maps one floppy drive, reads the whole
medium (checked against the image file), and releases it.

TLS comes from Python's ssl module (exactly one protocol version, every cipher suite at
security level 0, optionally only DHE with a given DH group) or, with --gnutls PRIORITY,
from GnuTLS (for example a server without secure renegotiation).

Every read of the session returns exactly one TLS record, so the peer checks the record
framing the client uses: each MEDP header (12 bytes) must arrive alone in its record and
no record may run past the end of its packet.

Prints "ports HTTPS VM" once listening, "tls VERSION CIPHER" per connection, and at the
end "ok" (exit status 0) or "FAIL: reason" (exit status 1).
"""
import argparse
import ctypes
import ctypes.util
import hashlib
import os
import socket
import ssl
import struct
import sys

USER, PASSWORD = "vmuser", "tmp-pass"
LOGIN, GET_VDISK_INFO, VDISK_REQUEST2, VDISK_RELEASE_CLIENT = 0x0100, 0x0200, 0x0211, 0x0220
READ_RESPONSE, HEARTBEAT, CLIENT_STATUS = 0x0300, 0x0400, 0x0410
LOGIN_RESPONSE, VDISK_INFO, VDISK_RELEASE, READ_REQUEST = 0x8100, 0x8200, 0x8240, 0x8300


class Failure(Exception):
    pass


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


# ---- TLS servers: each returns an object with recv_record(), send(), describe(), close() ----

class PythonTls:
    def __init__(self, args):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        version = {"1.0": ssl.TLSVersion.TLSv1, "1.1": ssl.TLSVersion.TLSv1_1,
                   "1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}[args.tls]
        ctx.minimum_version = ctx.maximum_version = version
        if args.dh:
            ctx.set_ciphers("DHE:!ECDHE:!aNULL:@SECLEVEL=0")
            ctx.load_dh_params(args.dh)
        else:
            ctx.set_ciphers("ALL:@SECLEVEL=0")
        ctx.load_cert_chain(args.cert, args.key)
        self.ctx = ctx

    def wrap(self, conn):
        return PythonSession(self.ctx.wrap_socket(conn, server_side=True))


class PythonSession:
    def __init__(self, s):
        self.s = s

    def recv_record(self):
        return self.s.recv(65536)  # at most one TLS record

    def send(self, data):
        self.s.sendall(data)

    def describe(self):
        return "%s %s" % (self.s.version(), self.s.cipher()[0])

    def close(self):
        self.s.close()


class GnuTls:
    """Just enough of GnuTLS through ctypes for a blocking server connection."""

    def __init__(self, args):
        self.lib = ctypes.CDLL(ctypes.util.find_library("gnutls") or "libgnutls.so.30")
        self.lib.gnutls_global_init()
        self.cred = ctypes.c_void_p()
        self.check(self.lib.gnutls_certificate_allocate_credentials(ctypes.byref(self.cred)))
        self.check(self.lib.gnutls_certificate_set_x509_key_file(
            self.cred, args.cert.encode(), args.key.encode(), 1))  # PEM
        self.priority = args.gnutls.encode()
        self.lib.gnutls_record_recv.restype = ctypes.c_ssize_t
        self.lib.gnutls_record_send.restype = ctypes.c_ssize_t
        self.lib.gnutls_protocol_get_name.restype = ctypes.c_char_p
        self.lib.gnutls_cipher_get_name.restype = ctypes.c_char_p
        self.lib.gnutls_strerror.restype = ctypes.c_char_p

    def check(self, rc):
        if rc < 0:
            raise Failure("GnuTLS: %s" % self.lib.gnutls_strerror(rc).decode())
        return rc

    def wrap(self, conn):
        return GnuTlsSession(self, conn)


class GnuTlsSession:
    def __init__(self, tls, conn):
        self.tls, self.lib, self.conn = tls, tls.lib, conn
        self.session = ctypes.c_void_p()
        tls.check(self.lib.gnutls_init(ctypes.byref(self.session), 1))  # server
        tls.check(self.lib.gnutls_priority_set_direct(self.session, tls.priority, None))
        tls.check(self.lib.gnutls_credentials_set(self.session, 1, tls.cred))  # certificate
        self.lib.gnutls_transport_set_int2(self.session, conn.fileno(), conn.fileno())
        while True:
            rc = self.lib.gnutls_handshake(self.session)
            if rc >= 0:
                break
            if self.lib.gnutls_error_is_fatal(rc):
                tls.check(rc)

    def recv_record(self):
        buf = ctypes.create_string_buffer(65536)
        while True:
            n = self.lib.gnutls_record_recv(self.session, buf, 65536)
            if n >= 0:
                return buf.raw[:n]
            if self.lib.gnutls_error_is_fatal(n):
                return b""  # the client went away without a closing alert

    def send(self, data):
        done = 0
        while done < len(data):
            chunk = data[done:]
            n = self.lib.gnutls_record_send(self.session, chunk, len(chunk))
            if n < 0 and self.lib.gnutls_error_is_fatal(n):
                self.tls.check(n)
            done += max(n, 0)

    def describe(self):
        version = self.lib.gnutls_protocol_get_name(self.lib.gnutls_protocol_get_version(self.session))
        cipher = self.lib.gnutls_cipher_get_name(self.lib.gnutls_cipher_get(self.session))
        safe = self.lib.gnutls_safe_renegotiation_status(self.session)
        return "%s %s safe-renegotiation=%d" % (version.decode(), cipher.decode(), safe)

    def close(self):
        self.lib.gnutls_deinit(self.session)
        self.conn.close()


# ---- the controller ------------------------------------------------------------------------

def packet(ptype, disk=0, payload=b""):
    return b"MEDP" + struct.pack(">iHH", 12 + len(payload), ptype, disk) + payload


class MedpReader:
    """Client packets from TLS records, checking that each header has a record of its own."""

    def __init__(self, session):
        self.session, self.pending, self.records = session, b"", 0

    def next(self):
        if self.pending:
            raise Failure("record ran past the end of a packet")
        head = self.session.recv_record()
        if not head:
            raise Failure("client closed the connection")
        self.records += 1
        if len(head) != 12 or head[:4] != b"MEDP":
            raise Failure("a client header arrived in a record of %d bytes: %r" % (len(head), head[:16]))
        length, ptype, disk = struct.unpack(">iHH", head[4:])
        payload = b""
        while len(payload) < length - 12:
            record = self.session.recv_record()
            if not record:
                raise Failure("client closed inside a packet")
            self.records += 1
            payload += record
        if len(payload) > length - 12:
            raise Failure("a record of packet 0x%04x runs into the next packet" % ptype)
        return ptype, disk, payload

    def expect(self, wanted):
        while True:
            ptype, disk, payload = self.next()
            if ptype != HEARTBEAT:
                break
        if ptype != wanted:
            raise Failure("expected packet 0x%04x, got 0x%04x" % (wanted, ptype))
        return disk, payload


def credentials(tls, listener):
    conn, _ = listener.accept()
    s = tls.wrap(conn)
    say("tls " + s.describe())
    request = b""
    while b"\r\n\r\n" not in request:
        record = s.recv_record()
        if not record:
            raise Failure("credential request cut short")
        request += record
    if not request.startswith(b"GET /data/templogin?user=root&password=simpass42 HTTP/1.0"):
        raise Failure("unexpected credential request %r" % request)
    body = ("<status>0</status><vport>%d</vport><userName>%s</userName><password>%s</password>"
            "<!-- padding for the scanner -->\n" % (args.vm_port, USER, PASSWORD)).encode()
    # Headers and body in two records, as the client reads them.
    s.send(b"HTTP/1.0 200 OK\r\nContent-length: %d\r\n\r\n" % len(body))
    s.send(body)
    s.close()


def session(tls, listener, image):
    conn, _ = listener.accept()
    conn.settimeout(60)
    request = b""
    while len(request) < 53:
        chunk = conn.recv(53 - len(request))
        if not chunk:
            raise Failure("connection set-up cut short")
        request += chunk
    if request[:4] != b"HSHK" or struct.unpack(">i", request[16:20])[0] & 4 == 0:
        raise Failure("unexpected set-up request %r" % request)
    random = os.urandom(32)
    conn.sendall(b"HSHK" + struct.pack(">iHHBBiHB", 53, 0x8100, 0, 0, 0, 4, 0, 32) + random)
    s = tls.wrap(conn)
    say("tls " + s.describe())
    medp = MedpReader(s)

    _, login = medp.expect(LOGIN)
    user = login[1:].split(b"\0")[0].decode(errors="replace")  # the name starts at offset 1
    if user != USER or PASSWORD.encode() not in login:
        raise Failure("login of %r without the temporary password" % user)
    s.send(packet(LOGIN_RESPONSE, 0, bytes([0, 0, len(USER)]) + USER.encode()))
    medp.expect(GET_VDISK_INFO)
    s.send(packet(VDISK_INFO, 0, struct.pack(">HBBH", 1, 1, 0, 0)))
    disk, mapping = medp.expect(VDISK_REQUEST2)
    block_size, capacity = struct.unpack(">ii", mapping[:8])
    if disk != 0 or capacity * block_size != len(image):
        raise Failure("map request for disk %d: %d blocks of %d bytes" % (disk, capacity, block_size))

    # Read the whole medium, 255 blocks a request and 64 blocks a response, with up to
    # --in-flight requests outstanding (their answers then reach the client's send queue in
    # bursts, and each header must still come in a record of its own).
    got = hashlib.sha256()
    offsets = list(range(0, capacity, 255))
    sent = 0
    for offset in offsets:
        while sent < len(offsets) and offsets[sent] < offset + 255 * args.in_flight:
            ahead = offsets[sent]
            s.send(packet(READ_REQUEST, 0, struct.pack(">iii", ahead, min(255, capacity - ahead), 64)))
            sent += 1
        count = min(255, capacity - offset)
        received = 0
        while True:
            ptype, disk, payload = medp.next()
            if ptype == HEARTBEAT:
                continue
            if ptype == CLIENT_STATUS:
                if struct.unpack(">i", payload)[0] != 0 or received != count:
                    raise Failure("read at block %d ended after %d blocks" % (offset, received))
                break
            if ptype != READ_RESPONSE:
                raise Failure("packet 0x%04x answers a read" % ptype)
            at, blocks = struct.unpack(">ii", payload[:8])
            if at != offset or len(payload) - 8 != blocks * block_size:
                raise Failure("bad read response at block %d" % offset)
            got.update(payload[8:])
            received += blocks
    if got.hexdigest() != hashlib.sha256(image).hexdigest():
        raise Failure("the medium read differs from the image")

    s.send(packet(VDISK_RELEASE, 0))
    medp.expect(VDISK_RELEASE_CLIENT)
    # The last release ends the client's session: it closes the connection.
    while True:
        record = s.recv_record()
        if not record:
            break
    s.close()
    say("records %d" % medp.records)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--tls", default="1.2", choices=["1.0", "1.1", "1.2", "1.3"])
    parser.add_argument("--dh", help="serve only DHE with the group in this PEM file")
    parser.add_argument("--gnutls", metavar="PRIORITY", help="use GnuTLS with this priority string")
    parser.add_argument("--in-flight", type=int, default=1, help="read requests kept outstanding")
    args = parser.parse_args()
    with open(args.image, "rb") as f:
        image = f.read()
    tls = GnuTls(args) if args.gnutls else PythonTls(args)
    https = socket.create_server(("127.0.0.1", 0))
    vm = socket.create_server(("127.0.0.1", 0))
    https.settimeout(60)
    vm.settimeout(60)
    args.vm_port = vm.getsockname()[1]
    say("ports %d %d" % (https.getsockname()[1], args.vm_port))
    try:
        credentials(tls, https)
        session(tls, vm, image)
    except (Failure, OSError, ssl.SSLError) as e:
        say("FAIL: %s" % e)
        return 1
    say("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
