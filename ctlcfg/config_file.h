// The configuration file of checkout, diff and commit: one "key = value" line per setting,
// texts and secrets plain or in double quotes (\" \\ and \xNN escapes), "#" starting a comment line.
#pragma once

#include "settings_table.h"

#include <string>
#include <vector>

namespace ctlcfg {

struct FileEntry {
    const Key* key;
    Value value;
    std::string text; // the value as written in the file (unquoted)
    int line;
};

// Quoted form for texts and secrets, the plain canonical form for everything else.
std::string fileValue(const ValueType& t, const Value& v);

// Parses the whole file; on any bad line (syntax, unknown key, duplicate, bad value) false
// with one message per bad line in errors (nothing is taken from a bad file).
// With skippedUnknown, a line naming a setting this ctlcfg does not know is noted there
// instead of being an error (--skip-unsupported, for files of another controller).
bool parseConfigFile(const std::string& content, const std::string& fileName, std::vector<FileEntry>& out,
                     std::vector<std::string>& errors, std::vector<std::string>* skippedUnknown = nullptr);

} // namespace ctlcfg
