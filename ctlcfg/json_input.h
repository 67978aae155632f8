// Settings given as JSON (set, diff and commit with --json FILE|-): one object,
// {"key": value, ...}, values typed as get prints them (true/false, numbers, strings) or as
// their text forms ("on", "192.0.2.1").
#pragma once

#include "config_file.h"

#include <string>
#include <vector>

namespace ctlcfg {

// Parses the whole text; on anything bad (not JSON, not one object, an unknown key, a value
// of the wrong type or not allowed) false with one message per fault in errors.
// skippedUnknown as for parseConfigFile.
bool parseJsonSettings(const std::string& text, const std::string& name, std::vector<FileEntry>& out,
                       std::vector<std::string>& errors, std::vector<std::string>* skippedUnknown = nullptr);

} // namespace ctlcfg
