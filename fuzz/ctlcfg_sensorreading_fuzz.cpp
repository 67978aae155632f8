// ctlcfg's sdr list decoder on arbitrary records and Get Sensor Reading answers (both come from
// the controller). The first byte splits the input: that many bytes of record, the rest the
// answer (none when the byte is odd, as for a refused reading). Whatever comes in, the line
// has its three columns, a known state, and text that JSON can carry.
#include "sensor_reading.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t split = std::min<size_t>(data[0], size - 1);
    std::vector<uint8_t> sdr(data + 1, data + 1 + split);
    std::optional<std::vector<uint8_t>> reading;
    if ((data[0] & 1) == 0) reading = std::vector<uint8_t>(data + 1 + split, data + size);
    ctlcfg::SensorView v = ctlcfg::sensorView(sdr, reading);
    static const char* const kStates[] = {"ok", "nc", "cr", "nr", "ns"};
    bool known = false;
    for (const char* s : kStates) known = known || v.state == s;
    if (!known || v.value.empty() || (v.units && !v.reading)) std::abort();
    std::string line = ctlcfg::sdrListLine(v);
    if (line.find(" | ") == std::string::npos || line.find('\n') != std::string::npos) std::abort();
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
    nlohmann::json j = {{"name", v.name}, {"value", v.value}, {"units", v.units ? *v.units : ""}};
    (void)j.dump(); // throws on text that is not UTF-8
    (void)ctlcfg::sensorAddress(sdr);
    if (sdr.size() > 1) (void)ctlcfg::convertReading(sdr, sdr[1]);
    return 0;
}
