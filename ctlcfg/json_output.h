// JSON output through nlohmann-json: values typed alike in every command (booleans, numbers,
// everything else as its text form), null for a value that is not known.
#pragma once

#include "setting_types.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace ctlcfg {

nlohmann::json valueJson(const ValueType& t, const Value& v);
// One line of JSON; texts the controller sent may hold any byte, so invalid UTF-8 is replaced
// rather than thrown on.
void printJson(FILE* f, const nlohmann::json& j);

} // namespace ctlcfg
