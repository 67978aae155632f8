/*
 * Finds the host's 16-bit system ID. The first source is the SKU Number in the firmware's SMBIOS
 * type 1 structure, or the product_sku file when the raw entry cannot be read. If that is absent
 * or not a valid ID, the first system_id line of the configuration file is used. parseSystemId
 * judges both sources, and readSystemId returns the ID with its source, or an error naming both
 * what the firmware gave and why the file did not serve.
 */
#include "system_id.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

namespace hostipmi {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// False only when the file cannot be opened; the whole content is read as bytes.
bool readFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The firmware's SKU Number, and where it was read (for the message when it does not serve).
bool firmwareSku(const std::string& dmiDir, const std::string& dmiIdDir, std::string* sku, std::string* where) {
    std::string raw;
    *where = dmiDir + "/entries/1-0/raw";
    // Once the raw entry can be read, its result decides, and product_sku is not tried even when
    // that structure has no SKU.
    if (readFile(*where, &raw)) return smbiosType1Sku(raw, sku);
    *where = dmiIdDir + "/product_sku";
    return readFile(*where, sku);
}

} // namespace

// A type 1 structure: header (type, length, handle), the SKU's string index at offset 19h
// (SMBIOS 2.4 and later), the strings after the formatted area.
bool smbiosType1Sku(const std::string& raw, std::string* sku) {
    if (raw.size() < 4 || static_cast<uint8_t>(raw[0]) != 1) return false;
    const size_t formatted = static_cast<uint8_t>(raw[1]);
    // The formatted area must reach offset 19h, so its length is at least 1Ah and within the data.
    if (formatted <= 0x19 || formatted > raw.size()) return false;
    const unsigned index = static_cast<uint8_t>(raw[0x19]);
    // Index 0 means the structure names no SKU string.
    if (index == 0) return false;
    size_t at = formatted;
    // Strings are numbered from 1 after the formatted area, and an empty one ends the set: with
    // index 2, "A\0B\0\0" gives "B".
    for (unsigned i = 1; at < raw.size(); ++i) {
        size_t end = raw.find('\0', at);
        if (end == std::string::npos || end == at) return false; // unterminated, or the end of the set
        if (i == index) {
            *sku = raw.substr(at, end - at);
            return true;
        }
        at = end + 1;
    }
    return false;
}

bool parseSystemId(const std::string& text, uint16_t* id) {
    std::string t = trim(text);
    // Only a prefix with digits after it is stripped: "0x0236" becomes "0236", 236h, while a bare
    // "0x" fails on the x.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 4) return false;
    unsigned v = 0;
    for (char c : t) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    // Zero, such as "0000", is refused.
    if (v == 0) return false;
    *id = static_cast<uint16_t>(v);
    return true;
}

SystemId readSystemId(const std::string& dmiDir, const std::string& dmiIdDir, const std::string& configFile) {
    SystemId r;
    std::string sku, where;
    std::string firmware;
    if (firmwareSku(dmiDir, dmiIdDir, &sku, &where)) {
        if (parseSystemId(sku, &r.id)) {
            r.from = SystemIdFrom::Firmware;
            return r;
        }
        firmware = "the firmware's SKU number \"" + trim(sku) + "\" (" + where + ") is no system ID";
    } else {
        firmware = "the firmware gives no SKU number (" + dmiDir + "/entries/1-0/raw, " + dmiIdDir + "/product_sku)";
    }

    std::ifstream in(configFile);
    if (!in) {
        r.error = "no system ID: " + firmware + ", and there is no " + configFile + " to give one (system_id=XXXX)";
        return r;
    }
    std::string line;
    // n counts lines from 1 for the error text, and blank lines and # comments are skipped.
    for (int n = 1; std::getline(in, line); ++n) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        // Lines with other keys are skipped; the first system_id line decides, and a bad value
        // ends the search with an error rather than trying later lines.
        if (eq == std::string::npos || trim(line.substr(0, eq)) != "system_id") continue;
        const std::string value = trim(line.substr(eq + 1));
        if (!parseSystemId(value, &r.id)) {
            r.id = 0;
            r.error = "no system ID: " + firmware + ", and " + configFile + " line " + std::to_string(n) +
                      ": system_id \"" + value + "\" is not 1 to 4 hexadecimal digits (not 0)";
            return r;
        }
        r.from = SystemIdFrom::ConfigFile;
        return r;
    }
    r.error = "no system ID: " + firmware + ", and " + configFile + " has no system_id line";
    return r;
}

} // namespace hostipmi
