// The kernel's own table of mounts, /proc/self/mountinfo: which device number each mount
// point holds. Pure text functions, kept apart from reading the file so fixtures and fuzzers
// can drive them.
#pragma once

#include <string>
#include <vector>

struct MountInfoEntry {
    unsigned major = 0, minor = 0; // the device number of the mounted file system
    std::string mountPoint;        // unescaped
    std::string fsType;
    std::string source;            // unescaped
};

// One line: "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER";
// false for a line that is not of that form.
bool parse_mountinfo_line(const std::string& line, MountInfoEntry* entry);

// Every well-formed line of the text, in order.
std::vector<MountInfoEntry> parse_mountinfo(const std::string& text);

// A field with the kernel's octal escapes (\040 blank, \011 tab, \012 line feed, \134
// backslash) turned back into their characters; other backslashes stay as they are.
std::string unescape_mountinfo_field(const std::string& field);

// The entry that is seen at mountPoint: the last one mounted there; null when none is.
const MountInfoEntry* mount_at(const std::vector<MountInfoEntry>& entries, const std::string& mountPoint);
