/*
 * Turns the text of /proc/self/mountinfo into entries. parse_mountinfo cuts the text at line
 * feeds. parse_mountinfo_line splits each line at blanks, reads the ID, the parent and MAJOR:MINOR
 * as decimals, and finds the "-" that ends the optional fields. It then unescapes the mount point,
 * type and source. A line that fails any test is dropped and parsing goes on.
 */
#include "usb/mountinfo_parse.h"

#include <cstdlib>

namespace {

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (at >= line.size())
            break;
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

bool decimal(const std::string& text, unsigned* value) {
    // At most nine digits keeps the value below 10^9, so it fits a 32-bit unsigned.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

} // namespace

std::string unescape_mountinfo_field(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits is an escape, so "\040" becomes one
        // blank. A shorter tail such as "\04" at the end is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 0777 = 511. Anything above 0377 is no byte and stays as
            // text.
            if (value <= 0xFF) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool parse_mountinfo_line(const std::string& line, MountInfoEntry* entry) {
    const std::vector<std::string> f = fields(line);
    // At least: ID, parent, device, root, mount point, options, "-", type, source.
    if (f.size() < 9)
        return false;
    unsigned id = 0, parent = 0;
    if (!decimal(f[0], &id) || !decimal(f[1], &parent))
        return false;
    const size_t colon = f[2].find(':');
    MountInfoEntry e;
    if (colon == std::string::npos || !decimal(f[2].substr(0, colon), &e.major) ||
        !decimal(f[2].substr(colon + 1), &e.minor))
        return false;
    // Fields 0 to 5 are fixed, so the search starts at index 6. With no optional fields, f[6] is
    // the "-" itself.
    size_t dash = 6; // optional fields run up to the single "-"
    while (dash < f.size() && f[dash] != "-")
        ++dash;
    // Type and source must both follow the "-". A line without any "-" leaves dash equal to the
    // field count and fails here.
    if (dash + 2 >= f.size())
        return false;
    e.mountPoint = unescape_mountinfo_field(f[4]);
    e.fsType = unescape_mountinfo_field(f[dash + 1]);
    e.source = unescape_mountinfo_field(f[dash + 2]);
    if (e.mountPoint.empty() || e.mountPoint[0] != '/')
        return false;
    *entry = e;
    return true;
}

std::vector<MountInfoEntry> parse_mountinfo(const std::string& text) {
    std::vector<MountInfoEntry> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        MountInfoEntry e;
        if (parse_mountinfo_line(text.substr(start, end - start), &e))
            out.push_back(e);
        // A trailing line feed ends the loop without an extra empty line. An empty line in between
        // yields no fields and is skipped.
        start = end + 1;
    }
    return out;
}

const MountInfoEntry* mount_at(const std::vector<MountInfoEntry>& entries, const std::string& mountPoint) {
    const MountInfoEntry* seen = nullptr;
    // The scan does not stop at the first match: the last line for the mount point wins.
    for (const MountInfoEntry& e : entries)
        if (e.mountPoint == mountPoint)
            seen = &e;
    return seen;
}
