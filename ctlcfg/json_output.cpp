/*
 * Converts setting values to typed JSON (booleans and integers as JSON scalars, other kinds as
 * formatValue text) and prints each as one compact line.
 */
#include "json_output.h"

namespace ctlcfg {

nlohmann::json valueJson(const ValueType& t, const Value& v) {
    if (t.kind == Kind::Bool) return v.n != 0;
    if (t.kind == Kind::Int) return v.n;
    return formatValue(t, v);
}

void printJson(FILE* f, const nlohmann::json& j) {
    std::string s = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(f, "%s\n", s.c_str());
}

} // namespace ctlcfg
