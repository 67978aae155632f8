// One line of `sdr list`: a sensor data record and, for a sensor, the answer to Get Sensor
// Reading, turned into the sensor's name, its reading with units and its state, in the forms
// ipmitool's `sdr list` prints them, so an administrator can set the two side by side.
// Both inputs come from the controller: any bytes are accepted, nothing is read beyond them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ctlcfg {

namespace sdrtype {
constexpr uint8_t kFullSensor = 0x01, kCompactSensor = 0x02, kEventOnly = 0x03, kGenericLocator = 0x10,
                  kFruLocator = 0x11, kMcLocator = 0x12;
}

// Where a sensor's reading is asked for (full and compact sensor records only).
struct SensorAddress {
    uint8_t owner = 0;   // owner ID: a slave address (bit 0 clear) or a software ID (bit 0 set)
    uint8_t lun = 0;     // the owner's LUN
    uint8_t channel = 0; // the owner's channel
    uint8_t number = 0;  // the sensor number
};

// The record's sensor, if it has one that can be read; bytes beyond the record's own length
// (the header's byte 4) are not the record's.
std::optional<SensorAddress> sensorAddress(const std::vector<uint8_t>& sdr);

struct SensorView {
    unsigned recordId = 0;
    unsigned type = 0;
    std::string name;            // the record's ID string, as text (UTF-8)
    std::string value;           // the reading column: "48 degrees C", "0x08", "no reading", "Log FRU @00h 07.1"
    std::string state;           // ok, nc, cr, nr; ns when there is no reading
    std::optional<double> reading; // analog: the converted reading; discrete: the state byte shown
    std::optional<std::string> units; // analog readings only: "degrees C", "% RPM", "Watts/hour"
};

// reading: the Get Sensor Reading answer after its completion code; none when the controller
// refused it, did not answer, or the sensor is not one this tool reads (another owner).
SensorView sensorView(const std::vector<uint8_t>& sdr, const std::optional<std::vector<uint8_t>>& reading);

// The reading a full sensor record gives for a raw byte (y = L[(M x + B 10^K1) 10^K2]); none
// for a record without analog readings, a non-linear sensor or a result that is not finite.
std::optional<double> convertReading(const std::vector<uint8_t>& sdr, uint8_t raw);

// The base/modifier/percentage unit text of a full sensor record's unit bytes.
std::string unitText(uint8_t units1, uint8_t base, uint8_t modifier);

// "name             | value             | state", in ipmitool's columns.
std::string sdrListLine(const SensorView& v);

} // namespace ctlcfg
