/*
 * Turns the simulator's argument list into SimOptions and holds its usage text. parseSimOptions
 * walks the arguments once, each option taking its value through small lambdas that set error and
 * return false at the first problem; after the loop come the checks between options. Everything is
 * built in a local copy and written to out only when all checks pass, so a failing call leaves out
 * as it was. Numbers are accepted only as plain decimal digits within a per-option range.
 */
#include "sim_options.h"

#include "ipmi/lan_server.h"
#include "medp/sha256_digest.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

// Accepts only unsigned decimal digits, at most 10 of them, so strtoll cannot overflow (the
// largest, 9999999999, fits a long long) and no sign, space or hex form gets through; then checks
// min..max. Examples: "0080" gives 80, "65536" fails a port's 0..65535, and "-1" fails on its sign
// whatever min is.
bool parseNumber(const std::string& v, long long min, long long max, long long& out) {
    if (v.empty() || v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos) return false;
    long long n = std::strtoll(v.c_str(), nullptr, 10);
    if (n < min || n > max) return false;
    out = n;
    return true;
}

// Port 0 passes, which the usage text describes as asking for a free port.
bool parsePort(const std::string& v, int& out) {
    long long n;
    if (!parseNumber(v, 0, 65535, n)) return false;
    out = static_cast<int>(n);
    return true;
}

// Splits at commas, keeping empty items between them: "a,,b" gives a, "" and b, while "a," gives
// only a and an empty string gives no items at all.
std::vector<std::string> splitList(const std::string& v) {
    std::vector<std::string> items;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ',')) items.push_back(item);
    return items;
}

// Each item is NAME[:STATUS], split at the first colon: "cd:3,9" gives {DISK_CD, 3} and {type 9,
// status 0}. The list is cleared first, so a repeated --disks replaces the earlier one, and an
// empty value leaves no disks listed.
bool parseDisks(const std::string& v, std::vector<ListedDisk>& out, std::string& error) {
    out.clear();
    for (const std::string& item : splitList(v)) {
        ListedDisk d;
        std::string name = item.substr(0, item.find(':'));
        long long n;
        // An empty name, as from ",," in the list, matches none of these and fails the number
        // parse too.
        if (name == "cd") d.type = DISK_CD;
        else if (name == "floppy") d.type = DISK_BLOCK;
        else if (name == "usb") d.type = DISK_USB;
        else if (parseNumber(name, 0, 255, n)) d.type = static_cast<int>(n);
        else {
            error = "--disks: \"" + item + "\" is not cd, floppy, usb or a type number";
            return false;
        }
        if (item.find(':') != std::string::npos) {
            // Everything after the first colon must be one number, so "cd:1:2" is rejected.
            if (!parseNumber(item.substr(item.find(':') + 1), 0, 255, n)) {
                error = "--disks: bad status in \"" + item + "\"";
                return false;
            }
            d.status = static_cast<int>(n);
        }
        out.push_back(d);
    }
    // The 64-disk limit is checked only after every item has parsed.
    if (out.size() > 64) {
        error = "--disks: at most 64 disks";
        return false;
    }
    return true;
}

// "[KIND=]VALUE" of --expect-sha256 and --expect-file.
bool splitKind(const std::string& v, std::string& kind, std::string& value, std::string& error) {
    // Only cd, floppy or usb before the first '=' count as a kind; any other prefix stays part of
    // the value with kind empty (any drive), so "dvd=x" gives value "dvd=x". An empty value, as in
    // "cd=", fails.
    size_t eq = v.find('=');
    std::string k = eq == std::string::npos ? "" : v.substr(0, eq);
    if (k == "cd" || k == "floppy" || k == "usb") {
        kind = k;
        value = v.substr(eq + 1);
    } else {
        kind.clear();
        value = v;
    }
    if (value.empty()) {
        error = "expectation \"" + v + "\" names no value";
        return false;
    }
    return true;
}

} // namespace

// The text is built on the first call, firmware options included, and kept in a function-local
// static, so the returned pointer stays valid for the rest of the program.
const char* simUsage() {
    static const std::string text =
        std::string("Usage: vantro-sim [options]\n"
                    "Endpoints (each on 127.0.0.1; port 0 picks a free port, printed as \"<name> port N\"):\n"
                    "  --ipmi-port N          serve IPMI (VM serial protocol); printed \"ipmi port N\"\n"
                    "  --lan-port N           the same controller over RMCP+ (suites 3, 17) on UDP;\n"
                    "                         printed \"lan port N\"; needs --ipmi-port\n"
                    "  --lan-user NAME:PASSWORD  an administrator of the LAN port (repeatable)\n"
                    "  --state FILE           keep the IPMI controller's state in FILE across runs\n"
                    "  --virtual-usb          at firmware-update phase 1 present a real FAT device (a loop\n"
                    "                         device; needs root)\n"
                    "  --virtual-usb-mount DIR  and mount it on DIR, as the host's automounter would\n"
                    "                         (implies --virtual-usb)\n"
                    "  --virtual-usb-read-only  that mount is read-only: nothing can be copied onto it\n"
                    "  --virtual-usb-busy     that mount is kept in use: the host cannot unmount it\n"
                    "  --virtual-usb-qmp SOCKET  at phase 1 hot-plug a FAT image as a USB storage device\n"
                    "                         into the QEMU guest whose QMP unix socket this is (bus\n"
                    "                         xhci.0: -device qemu-xhci,id=xhci); unplug it when done\n"
                    "  --https-port N         serve HTTPS GET /data/templogin; printed \"https port N\"\n"
                    "  --vm-port N            serve HSHK and MEDP (virtual media); printed \"vm port N\"\n"
                    "  --session-port N       HSHK names a second port for the session; printed \"session port N\"\n"
                    "  --cert FILE --key FILE  TLS certificate (PEM, leaf first, then intermediates) and its\n"
                    "                         key for HTTPS and the session (default: a fresh self-signed one)\n"
                    "Run:\n"
                    "  --once                 end after one virtual media session (with --vm-port) or one\n"
                    "                         credential request (HTTPS only), with its verdict as exit status\n"
                    "  --timeout SECONDS      end (status 3) when still running after SECONDS; 0 = no limit\n"
                    "  --io-timeout SECONDS   longest wait for any one answer of a client (default 30)\n"
                    "Credentials (HTTPS):\n"
                    "  --user NAME --password TEXT   account the request must name (default root / simpass42)\n"
                    "  --temp-user NAME       temporary user handed out and expected at the MEDP login (vmuser)\n"
                    "  --temp-password TEXT   temporary password (default: 16 random hex digits per run)\n"
                    "  --http-status CODE     status line code (default 200; e.g. 401)\n"
                    "  --http-body-status N   \"status\" element (default 0, or 1 for a wrong account)\n"
                    "  --vport N              \"vport\" element (default: the --vm-port in use)\n"
                    "  --http-omit LIST       leave out elements: status,vport,userName,password\n"
                    "  --http-length-header NAME  spelling of the length header (default Content-length)\n"
                    "  --http-no-length       send no length header\n"
                    "  --http-password-tag NAME  write the password element as <NAME> (e.g. pass/word)\n"
                    "  --http-single-record   headers and body in one TLS record (default: two records)\n"
                    "Connection setup (HSHK):\n"
                    "  --hshk-caps N          capabilities granted: 4 TLS (default), 1 plain, 5 both, 0 none\n"
                    "  --hshk-random N        bytes of random data sent, 0..255 (default 32)\n"
                    "MEDP scenario:\n"
                    "  --login-auth any|password|random  credential the login must carry (default any)\n"
                    "  --login-status N       login response status (default 0 if the login checks out, else 1)\n"
                    "  --disks LIST           listed disks: cd, floppy, usb or a type number, each with an\n"
                    "                         optional :STATUS (default cd,floppy)\n"
                    "  --drives N             mapped drives to serve before finishing (default: one per\n"
                    "                         expectation, at least 1)\n"
                    "  --expect-sha256 [KIND=]HEX  a drive (cd, floppy, usb or any) must read as this digest\n"
                    "  --expect-file [KIND=]PATH   a drive must read as this file (size and SHA-256)\n"
                    "  --read-size BYTES      bytes per read request (default 65536)\n"
                    "  --read-blocks N        read only the first N blocks of each drive (default: all of it);\n"
                    "                         for media too large to read whole, not with --expect-...\n"
                    "  --max-blocks N         maximum blocks per read response, 1..255 (default 8)\n"
                    "  --in-flight N          keep up to N read requests outstanding while reading a drive,\n"
                    "                         1..64 (default 1); answers are matched by disk and offset\n"
                    "  --lean-reads           take read answers as a null sink would: disk, offset and size\n"
                    "                         checked, the data read into one buffer and not copied (hashed\n"
                    "                         only against an --expect-file)\n"
                    "  --check-records        over TLS, every client header must come alone in its record and\n"
                    "                         no record may run past the end of its packet\n"
                    "  --write                write a pattern (byte at medium offset p is p mod 251) and read it\n"
                    "                         back; read-only drives must refuse it and keep their data\n"
                    "  --write-blocks N       blocks written (default 4)\n"
                    "  --write-offset BLOCK   first block written (default: the middle of the medium)\n"
                    "  --read-past-end        one read at the capacity must end with a non-zero status\n"
                    "  --bad-block [KIND=]N   the medium cannot be read at block N: reading it whole, the\n"
                    "                         reads that touch N must fail, all others bring the right data\n"
                    "  --device-status CODE   send this DeviceStatus to each drive after its checks; 6, 8, 9\n"
                    "                         must unmap it, other codes must keep it\n"
                    "  --huge-read            first read 0x7FFFFFFF blocks at block 0: the whole medium must\n"
                    "                         arrive (checked against an expectation file), then a failure\n"
                    "  --flood-reads N        first send N reads of read-size bytes at once and check their\n"
                    "                         answers in order\n"
                    "  --collect-pause MS     collect the answers of those reads only after MS milliseconds\n"
                    "  --flood-refused N      first send N reads for a disk nobody mapped without collecting\n"
                    "                         the answers; a client that holds back ends the session there,\n"
                    "                         one that takes them all must refuse each\n"
                    "  --expect-heartbeat     wait for a client heartbeat before finishing\n"
                    "  --finish-when FILE     finish only once FILE exists (an outside check is done)\n"
                    "  --expect-lost          then every medium is gone (a stick pulled out): its reads must fail\n"
                    "  --heartbeat-timeout SECONDS  while waiting for the client to close at the end, fail when\n"
                    "                         no heartbeat came for SECONDS (default 0: not checked)\n"
                    "  --finish all|one|none|close  release every drive (default) or the first one, release\n"
                    "                         none, or close the connection; then wait for the client to close\n"
                    ) +
        "Firmware update (IPMI endpoint):\n" + fw_option_usage() +
        "  --help                 show this text\n"
        "Exit status: 0 scenario completed and every check passed (without --once: no session\n"
        "failed), 1 a check failed or a client broke the protocol, 2 bad command line, 3 timed out\n"
        "or interrupted before the scenario completed. Without --once it runs until SIGINT or SIGTERM.\n";
    return text.c_str();
}

// Single-valued options may repeat, the last one winning; --lan-user, --expect-sha256 and
// --expect-file add one entry each time. --help only sets a flag: parsing goes on and later errors
// still fail the call.
bool parseSimOptions(const std::vector<std::string>& args, SimOptions& out, std::string& error) {
    // Starts from SimOptions' defaults rather than from out, so earlier contents of out play no
    // part.
    SimOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value and advances i past it, so the loop does not read
        // it as an option; a value that looks like an option is still taken, e.g. "--user --once"
        // names the user "--once".
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        // The error names the option, the text given and the allowed range.
        auto number = [&](long long min, long long max, long long& n) {
            std::string v;
            if (!value(v)) return false;
            if (!parseNumber(v, min, max, n)) {
                error = a + ": \"" + v + "\" is not a number from " + std::to_string(min) + " to " + std::to_string(max);
                return false;
            }
            return true;
        };
        auto port = [&](int& p) {
            long long n;
            if (!number(0, 65535, n)) return false;
            p = static_cast<int>(n);
            return true;
        };
        // Exact, case-sensitive match against the listed words.
        auto choice = [&](std::initializer_list<const char*> allowed, std::string& v) {
            if (!value(v)) return false;
            for (const char* c : allowed)
                if (v == c) return true;
            error = a + ": \"" + v + "\" is not one of the allowed values";
            return false;
        };
        // Reset for every argument; cred and sc are shorthands into the local copy.
        std::string v;
        long long n = 0;
        CredentialConfig& cred = o.credentials;
        ScenarioConfig& sc = o.scenario;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--virtual-usb") {
            o.virtualUsb = true;
        } else if (a == "--virtual-usb-mount") {
            if (!value(o.virtualUsbMount)) return false;
            // The folder must start with '/' and be more than "/" alone; giving it also turns on
            // virtualUsb, which the QMP check after the loop relies on.
            if (o.virtualUsbMount.size() < 2 || o.virtualUsbMount[0] != '/') {
                error = "--virtual-usb-mount needs an absolute folder";
                return false;
            }
            o.virtualUsb = true;
        } else if (a == "--virtual-usb-qmp") {
            if (!value(o.virtualUsbQmp)) return false;
            // An empty path would read as the option not given in the check after the loop, so it
            // is refused here.
            if (o.virtualUsbQmp.empty()) {
                error = "--virtual-usb-qmp needs the QMP socket's path";
                return false;
            }
        } else if (a == "--virtual-usb-read-only") {
            o.virtualUsbReadOnly = true;
        } else if (a == "--virtual-usb-busy") {
            o.virtualUsbBusy = true;
        } else if (a == "--ipmi-port") {
            if (!value(v)) return false;
            // Same 0..65535 rule as the port lambda, with its own message.
            if (!parsePort(v, o.ipmiPort)) {
                error = "--ipmi-port: \"" + v + "\" is not a port number";
                return false;
            }
        } else if (a == "--lan-port") {
            if (!value(v)) return false;
            if (!parsePort(v, o.lanPort)) {
                error = "--lan-port: \"" + v + "\" is not a port number";
                return false;
            }
        } else if (a == "--lan-user") {
            if (!value(v)) return false;
            rmcpplus::RmcpPlusServer::User u;
            // parseLanUser fills error itself when the NAME:PASSWORD text does not parse.
            if (!parseLanUser(v, u, error)) return false;
            o.lanUsers.push_back(u);
        } else if (a == "--state") {
            if (!value(o.stateFile)) return false;
            if (o.stateFile.empty()) {
                error = "--state needs a file name";
                return false;
            }
        } else if (a == "--cert" || a == "--key") {
            // One branch for both options; the value goes to certFile or keyFile by the option's
            // name, and the check after the loop demands both or neither.
            if (!value(v)) return false;
            if (v.empty()) {
                error = a + " needs a file name";
                return false;
            }
            (a == "--cert" ? o.certFile : o.keyFile) = v;
        } else if (a == "--https-port") {
            if (!port(o.httpsPort)) return false;
        } else if (a == "--vm-port") {
            if (!port(o.vmPort)) return false;
        } else if (a == "--session-port") {
            if (!port(o.hshk.sessionPort)) return false;
        } else if (a == "--once") {
            o.once = true;
        } else if (a == "--timeout") {
            // Seconds, up to one day; 0 is kept as no limit.
            if (!number(0, 86400, n)) return false;
            o.timeoutSeconds = static_cast<int>(n);
        } else if (a == "--io-timeout") {
            // Given in seconds, kept in milliseconds; the lower bound keeps at least a second per
            // answer, and the upper, 86400000 ms, still fits an int.
            if (!number(1, 86400, n)) return false;
            sc.ioTimeoutMs = static_cast<int>(n * 1000);
        } else if (a == "--user") {
            if (!value(cred.user)) return false;
        } else if (a == "--password") {
            if (!value(cred.password)) return false;
        } else if (a == "--temp-user") {
            if (!value(cred.tempUser)) return false;
        } else if (a == "--temp-password") {
            if (!value(cred.tempPassword)) return false;
            // Records that the option was given, even with an empty value.
            o.tempPasswordSet = true;
        } else if (a == "--http-status") {
            // Three-digit status codes only.
            if (!number(100, 999, n)) return false;
            cred.httpStatus = static_cast<int>(n);
        } else if (a == "--http-body-status") {
            if (!number(0, 2147483647, n)) return false;
            cred.bodyStatus = static_cast<int>(n);
        } else if (a == "--vport") {
            if (!port(cred.vport)) return false;
        } else if (a == "--http-omit") {
            // Each item sets one flag and flags are never cleared, so repeated --http-omit options
            // add up.
            if (!value(v)) return false;
            for (const std::string& item : splitList(v)) {
                if (item == "status") cred.omitStatus = true;
                else if (item == "vport") cred.omitVport = true;
                else if (item == "userName") cred.omitUserName = true;
                else if (item == "password") cred.omitPassword = true;
                else {
                    error = "--http-omit: \"" + item + "\" is not status, vport, userName or password";
                    return false;
                }
            }
        } else if (a == "--http-length-header") {
            if (!value(cred.lengthHeader)) return false;
            // A colon, space or line break would break the header line, so those are refused.
            if (cred.lengthHeader.empty() || cred.lengthHeader.find_first_of(": \r\n") != std::string::npos) {
                error = "--http-length-header: not a header name";
                return false;
            }
        } else if (a == "--http-password-tag") {
            if (!value(cred.passwordTag)) return false;
            // Angle brackets, spaces and line breaks are refused; a slash stays allowed, as in the
            // usage's pass/word.
            if (cred.passwordTag.empty() || cred.passwordTag.find_first_of("<> \r\n") != std::string::npos) {
                error = "--http-password-tag: not an element name";
                return false;
            }
        } else if (a == "--http-no-length") {
            cred.noLength = true;
        } else if (a == "--http-single-record") {
            cred.singleRecord = true;
        } else if (a == "--hshk-caps") {
            // Any non-negative int is taken; which bits mean what is not checked here.
            if (!number(0, 2147483647, n)) return false;
            o.hshk.capabilities = static_cast<int>(n);
        } else if (a == "--hshk-random") {
            if (!number(0, 255, n)) return false;
            o.hshk.randomLength = static_cast<int>(n);
        } else if (a == "--login-auth") {
            // Maps the three words onto LoginAuth; choice has already refused anything else.
            if (!choice({"any", "password", "random"}, v)) return false;
            sc.loginAuth = v == "any" ? LoginAuth::ANY : v == "password" ? LoginAuth::PASSWORD : LoginAuth::RANDOM;
        } else if (a == "--login-status") {
            // An explicit status replaces the -1 default, which otherwise derives the status from
            // whether the login checks out.
            if (!number(0, 255, n)) return false;
            sc.loginStatus = static_cast<int>(n);
        } else if (a == "--disks") {
            // On a parse error parseDisks has set error and may have left sc.disks half filled,
            // which does not matter as the local copy is dropped.
            if (!value(v) || !parseDisks(v, sc.disks, error)) return false;
        } else if (a == "--drives") {
            // 0 to 64; the -1 default (one per expectation) can only be had by leaving the option
            // out.
            if (!number(0, 64, n)) return false;
            sc.drives = static_cast<int>(n);
        } else if (a == "--expect-sha256" || a == "--expect-file") {
            // Each occurrence adds one expectation in command-line order; the file path is stored
            // as given, without checking that it exists.
            DriveExpectation e;
            std::string text;
            if (!value(v) || !splitKind(v, e.kind, text, error)) return false;
            if (a == "--expect-file") {
                e.file = text;
            } else if (isSha256Hex(text)) {
                e.sha256 = text;
                std::transform(e.sha256.begin(), e.sha256.end(), e.sha256.begin(), [](unsigned char c) { return std::tolower(c); });
            } else {
                error = "--expect-sha256: \"" + text + "\" is not 64 hex digits";
                return false;
            }
            sc.expectations.push_back(e);
        } else if (a == "--read-size") {
            // 1 byte up to 16 MiB per request.
            if (!number(1, 16 * 1024 * 1024, n)) return false;
            sc.readSize = static_cast<int>(n);
        } else if (a == "--read-blocks") {
            // Up to 4294967295, the largest uint32_t, kept in an int64_t whose -1 default means
            // the whole drive.
            if (!number(0, 4294967295LL, n)) return false;
            sc.readBlocks = n;
        } else if (a == "--max-blocks") {
            // 1..255 blocks per response, the count SIM_MAX_PAYLOAD allows for.
            if (!number(1, 255, n)) return false;
            sc.maxBlocks = static_cast<int>(n);
        } else if (a == "--lean-reads") {
            sc.leanReads = true;
        } else if (a == "--check-records") {
            sc.checkRecords = true;
        } else if (a == "--in-flight") {
            if (!number(1, 64, n)) return false;
            sc.inFlight = static_cast<int>(n);
        } else if (a == "--write") {
            sc.write = true;
        } else if (a == "--write-blocks") {
            if (!number(1, 4096, n)) return false;
            sc.writeBlocks = static_cast<int>(n);
        } else if (a == "--write-offset") {
            // The same 0..4294967295 range as --read-blocks; whether it lies within a medium is
            // not checked here.
            if (!number(0, 4294967295LL, n)) return false;
            sc.writeOffset = n;
        } else if (a == "--bad-block") {
            std::string text;
            // Takes an optional kind prefix like the expectations, stored in badBlockKind.
            if (!value(v) || !splitKind(v, sc.badBlockKind, text, error)) return false;
            char* end = nullptr;
            // Parsed with strtoll rather than parseNumber, so leading spaces and a '+' sign pass
            // while any trailing character fails through *end; a value too large saturates and
            // fails the 0x7FFFFFFF bound, and "-3" fails the lower one.
            const long long block = std::strtoll(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || block < 0 || block > 0x7FFFFFFF) {
                error = "--bad-block: \"" + text + "\" is no block number";
                return false;
            }
            sc.badBlock = block;
        } else if (a == "--read-past-end") {
            sc.readPastEnd = true;
        } else if (a == "--device-status") {
            if (!number(0, 2147483647, n)) return false;
            sc.deviceStatus = static_cast<int>(n);
        } else if (a == "--huge-read") {
            sc.hugeRead = true;
        } else if (a == "--flood-reads") {
            // 1..100000 reads sent at once.
            if (!number(1, 100000, n)) return false;
            sc.floodReads = static_cast<int>(n);
        } else if (a == "--flood-refused") {
            // Up to 100000000 refused reads.
            if (!number(1, 100000000, n)) return false;
            sc.refusedFlood = static_cast<int>(n);
        } else if (a == "--collect-pause") {
            // Already in milliseconds, up to ten minutes.
            if (!number(0, 600000, n)) return false;
            sc.collectPauseMs = static_cast<int>(n);
        } else if (a == "--expect-heartbeat") {
            sc.expectHeartbeat = true;
        } else if (a == "--finish-when") {
            // The path is taken as given, empty too; the --expect-lost check below only asks that
            // it is not empty.
            if (!value(v)) return false;
            sc.finishWhen = v;
        } else if (a == "--expect-lost") {
            sc.expectLost = true;
        } else if (a == "--heartbeat-timeout") {
            // Seconds, stored as milliseconds; 0 keeps the check off.
            if (!number(0, 86400, n)) return false;
            sc.heartbeatTimeoutMs = static_cast<int>(n * 1000);
        } else if (a == "--finish") {
            // Maps the four words onto Finish; "close" is the remaining case.
            if (!choice({"all", "one", "none", "close"}, v)) return false;
            sc.finish = v == "all" ? Finish::RELEASE_ALL : v == "one" ? Finish::RELEASE_ONE : v == "none" ? Finish::NONE : Finish::CLOSE;
        } else if (a.compare(0, 5, "--fw-") == 0) {
            // Every argument starting with "--fw-" goes whole to parse_fw_option, which sets error
            // on failure; i is not advanced here, so a following argument is parsed as an option
            // of its own.
            if (!parse_fw_option(a, &o.fw, &error)) return false;
        } else {
            // Anything else, plain words included, stops the parse.
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    // Both TLS files or neither.
    if (o.certFile.empty() != o.keyFile.empty()) {
        error = "--cert and --key go together";
        return false;
    }
    // Reading only part of a drive cannot confirm a digest of the whole medium; --read-blocks 0
    // also counts as given.
    if (o.scenario.readBlocks >= 0 && !o.scenario.expectations.empty()) {
        error = "--read-blocks cannot check an --expect-sha256 or --expect-file digest";
        return false;
    }
    // The loss is only awaited while the finish waits for the --finish-when file.
    if (o.scenario.expectLost && o.scenario.finishWhen.empty()) {
        error = "--expect-lost needs --finish-when: the medium goes while the simulator waits";
        return false;
    }
    // virtualUsb is also set by --virtual-usb-mount, so that option clashes with the QMP socket
    // too.
    if (!o.virtualUsbQmp.empty() && o.virtualUsb) {
        error = "--virtual-usb-qmp shows the device to a QEMU guest, --virtual-usb and --virtual-usb-mount to "
                "this host: choose one";
        return false;
    }
    // Read-only and busy describe the mount, so they need one.
    if ((o.virtualUsbReadOnly || o.virtualUsbBusy) && o.virtualUsbMount.empty()) {
        error = "--virtual-usb-read-only and --virtual-usb-busy need --virtual-usb-mount";
        return false;
    }
    // Ports below zero count as not given; --once needs an endpoint whose session or request can
    // end the run.
    if (o.once && o.vmPort < 0 && o.httpsPort < 0) {
        error = "--once needs --vm-port or --https-port";
        return false;
    }
    // Only here is out written, so every earlier return leaves the caller's options as they were.
    out = o;
    return true;
}

} // namespace sim
