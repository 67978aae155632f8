/*
 * Reads secret values so they never have to appear on a command line. readSecretLine takes one
 * line from a stream. promptSecret asks twice on the controlling terminal with echo off, reading
 * unbuffered bytes from the raw descriptor through readTerminalLine. Both cap a line at
 * kMaxSecretLine characters and drop the rest of the line rather than failing.
 */
#include "secret_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace ctlcfg {

namespace {

constexpr size_t kMaxSecretLine = 4096; // far above any secret a setting takes

bool readTerminalLine(int fd, std::string& out) {
    out.clear();
    char c;
    for (;;) {
        ssize_t n = read(fd, &c, 1);
        // End of input or a read error ends the line; a last line without a newline still counts
        // when it holds at least one character.
        if (n <= 0) return !out.empty();
        if (c == '\n') return true;
        if (out.size() < kMaxSecretLine) out += c;
    }
}

} // namespace

bool readSecretLine(FILE* in, std::string& out) {
    out.clear();
    int c;
    // any becomes true even for an empty line, so false comes only at end of input with nothing
    // read.
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (out.size() < kMaxSecretLine) out += static_cast<char>(c);
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return any;
}

bool promptSecret(const std::string& name, std::string& out, std::string& error) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios saved;
    if (fd < 0 || tcgetattr(fd, &saved) != 0) {
        if (fd >= 0) close(fd);
        error = name + ": no value given and no terminal to ask on (use --secret-stdin or --json -)";
        return false;
    }
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline, so the cursor moves on after each hidden entry.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH discards typed-ahead input, so nothing typed before the prompt is taken as the
    // secret.
    tcsetattr(fd, TCSAFLUSH, &quiet);
    std::string again;
    std::string ask = name + ": ", confirm = name + " (again): ";
    bool ok = write(fd, ask.data(), ask.size()) >= 0 && readTerminalLine(fd, out) &&
              write(fd, confirm.data(), confirm.size()) >= 0 && readTerminalLine(fd, again);
    tcsetattr(fd, TCSAFLUSH, &saved);
    close(fd);
    if (!ok) {
        error = name + ": no value entered";
    } else if (out != again) {
        error = name + ": the two entries differ";
        ok = false;
    }
    // The confirmation copy is blanked before the string goes out of scope; out keeps the secret
    // for the caller.
    again.assign(again.size(), '\0');
    return ok;
}

} // namespace ctlcfg
