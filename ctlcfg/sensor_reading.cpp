// Sensor data records and Get Sensor Reading answers, decoded for `sdr list`.
#include "sensor_reading.h"

#include <cmath>
#include <cstdio>

namespace ctlcfg {

namespace {

// Byte positions in a record, header included (IPMI v2.0 section 43).
namespace at {
constexpr size_t kRecordId = 0, kType = 3, kLength = 4, kHeader = 5;
// Full (01h) and compact (02h) sensor records.
constexpr size_t kOwnerId = 5, kOwnerLun = 6, kNumber = 7, kEventType = 13;
// Full sensor records only.
constexpr size_t kUnits1 = 20, kBaseUnit = 21, kModifierUnit = 22, kLinearization = 23, kMLow = 24,
                 kMHigh = 25, kBLow = 26, kBHigh = 27, kExponents = 29, kFullFactorsEnd = 30;
// Locator records: generic device (10h), FRU device (11h), management controller (12h).
constexpr size_t kLocatorAddress = 5, kFruDeviceId = 6, kFruLogical = 7, kMcFlags = 7, kGenericSlave = 6,
                 kLocatorEntity = 12, kLocatorInstance = 13, kLocatorOem = 14;
} // namespace at

// Where each record type keeps its ID string's type/length byte (the string follows it).
struct IdField {
    uint8_t type;
    size_t offset;
};
constexpr IdField kIdFields[] = {
    {sdrtype::kFullSensor, 47},     {sdrtype::kCompactSensor, 31}, {sdrtype::kEventOnly, 16},
    {sdrtype::kGenericLocator, 15}, {sdrtype::kFruLocator, 15},    {sdrtype::kMcLocator, 15},
};
constexpr size_t kNameMax = 16; // an ID string holds at most 16 bytes

// Get Sensor Reading answer: byte 0 the reading, byte 1 its flags, byte 2 the state bits.
constexpr uint8_t kScanningEnabled = 0x40, kReadingUnavailable = 0x20;
// Units 1 bits 7:6, the analog data format: unsigned, 1's complement, 2's complement, none.
constexpr uint8_t kOnesComplement = 1, kTwosComplement = 2, kAnalogNone = 3;
constexpr uint8_t kThresholdEventType = 0x01; // event/reading type code of threshold sensors
constexpr uint8_t kNonLinear = 0x70;          // linearisation 70h-7Fh: factors from the controller

// IPMI v2.0 table 43-15, sensor unit type codes, with the names ipmitool prints.
const char* const kUnitNames[] = {
    "unspecified", "degrees C", "degrees F", "degrees K", "Volts", "Amps", "Watts", "Joules", "Coulombs", "VA",
    "Nits", "lumen", "lux", "Candela", "kPa", "PSI", "Newton", "CFM", "RPM", "Hz",
    "microsecond", "millisecond", "second", "minute", "hour", "day", "week", "mil", "inches", "feet",
    "cu in", "cu feet", "mm", "cm", "m", "cu cm", "cu m", "liters", "fluid ounce", "radians",
    "steradians", "revolutions", "cycles", "gravities", "ounce", "pound", "ft-lb", "oz-in", "gauss", "gilberts",
    "henry", "millihenry", "farad", "microfarad", "ohms", "siemens", "mole", "becquerel", "PPM", "reserved",
    "Decibels", "DbA", "DbC", "gray", "sievert", "color temp deg K", "bit", "kilobit", "megabit", "gigabit",
    "byte", "kilobyte", "megabyte", "gigabyte", "word", "dword", "qword", "line", "hit", "miss",
    "retry", "reset", "overflow", "underrun", "collision", "packets", "messages", "characters", "error",
    "correctable error", "uncorrectable error", "fatal error", "grams",
};
constexpr size_t kUnitCount = sizeof kUnitNames / sizeof kUnitNames[0];

// Linearisation functions 00h-0Bh (IPMI v2.0 table 43-1, byte 24): linear, ln, log10, log2, e,
// exp10, exp2, 1/x, sqr, cube, sqrt, cube root.
double linear(double x) { return x; }
double log2of(double x) { return std::log(x) / std::log(2.0); }
double exp10of(double x) { return std::pow(10.0, x); }
double exp2of(double x) { return std::pow(2.0, x); }
double inverse(double x) { return std::pow(x, -1.0); }
double square(double x) { return std::pow(x, 2.0); }
double cube(double x) { return std::pow(x, 3.0); }
double (*const kLinearizations[])(double) = {
    linear, [](double x) { return std::log(x); }, [](double x) { return std::log10(x); }, log2of,
    [](double x) { return std::exp(x); }, exp10of, exp2of, inverse, square, cube,
    [](double x) { return std::sqrt(x); }, [](double x) { return std::cbrt(x); },
};
constexpr size_t kLinearizationCount = sizeof kLinearizations / sizeof kLinearizations[0];

// The record's bytes as far as its header says it reaches.
size_t recordSize(const std::vector<uint8_t>& sdr) {
    if (sdr.size() <= at::kLength) return sdr.size();
    return std::min(sdr.size(), at::kHeader + sdr[at::kLength]);
}

// A byte of the record; 0 past its end.
uint8_t byteAt(const std::vector<uint8_t>& sdr, size_t size, size_t i) { return i < size ? sdr[i] : 0; }

// n-bit two's complement.
int signExtend(unsigned v, unsigned bits) {
    const unsigned sign = 1u << (bits - 1);
    return static_cast<int>(v & (sign - 1)) - static_cast<int>(v & sign);
}

// Bytes of the ID string as text: printable ASCII as it is, Latin-1 letters as UTF-8, anything
// else (control bytes) as '?'; the string ends at its length or at a NUL byte.
std::string idText(const std::vector<uint8_t>& sdr, size_t size, size_t offset) {
    std::string out;
    const size_t length = std::min<size_t>(byteAt(sdr, size, offset) & 0x1F, kNameMax);
    for (size_t i = offset + 1; i < size && i <= offset + length; ++i) {
        const uint8_t c = sdr[i];
        if (c == 0) break;
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c >= 0xA0) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

std::string recordName(const std::vector<uint8_t>& sdr, size_t size, uint8_t type) {
    for (const IdField& f : kIdFields)
        if (f.type == type) return idText(sdr, size, f.offset);
    return "";
}

// ipmitool's short threshold states, the most severe first.
const char* thresholdState(uint8_t bits) {
    static const struct {
        uint8_t mask;
        const char* state;
    } kStates[] = {{0x04, "nr"}, {0x20, "nr"}, {0x02, "cr"}, {0x10, "cr"}, {0x01, "nc"}, {0x08, "nc"}};
    for (const auto& s : kStates)
        if (bits & s.mask) return s.state;
    return "ok";
}

// The number as ipmitool writes it: no decimals for a whole number, else two.
std::string numberText(double v) {
    char b[512]; // the largest double in full
    const bool whole = std::trunc(v) == v && std::fabs(v) < 2147483648.0;
    std::snprintf(b, sizeof b, "%.*f", whole ? 0 : 2, v);
    return b;
}

std::string formatted(const char* format, unsigned a, unsigned b, unsigned c = 0, unsigned d = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

bool isSensor(uint8_t type) { return type == sdrtype::kFullSensor || type == sdrtype::kCompactSensor; }

void sensorColumns(const std::vector<uint8_t>& sdr, size_t size, const std::optional<std::vector<uint8_t>>& reading,
                   SensorView& v) {
    const bool full = v.type == sdrtype::kFullSensor;
    const bool threshold = size > at::kEventType && sdr[at::kEventType] == kThresholdEventType;
    const bool answered = reading && reading->size() >= 2 && size > at::kEventType;
    if (!answered || !((*reading)[1] & kScanningEnabled) || ((*reading)[1] & kReadingUnavailable)) {
        const bool disabled = answered && !((*reading)[1] & kScanningEnabled);
        v.value = !full ? "Not Readable" : disabled ? "disabled" : "no reading";
        v.state = "ns";
        return;
    }
    const std::vector<uint8_t>& r = *reading;
    const uint8_t states = r.size() > 2 ? r[2] : 0;
    v.state = threshold ? thresholdState(states) : "ok";
    const bool analog = full && threshold && (byteAt(sdr, size, at::kUnits1) >> 6) != kAnalogNone;
    if (!analog) { // discrete: the first byte of state bits
        v.value = formatted("0x%02x", states, 0);
        v.reading = states;
        return;
    }
    std::optional<double> y = convertReading(sdr, r[0]);
    if (!y) {
        v.value = "no reading";
        v.state = "ns";
        return;
    }
    v.reading = *y;
    v.units = unitText(sdr[at::kUnits1], sdr[at::kBaseUnit], sdr[at::kModifierUnit]);
    v.value = numberText(*y) + " " + *v.units;
}

} // namespace

std::optional<SensorAddress> sensorAddress(const std::vector<uint8_t>& sdr) {
    const size_t size = recordSize(sdr);
    if (size <= at::kEventType || !isSensor(sdr[at::kType])) return std::nullopt;
    SensorAddress a;
    a.owner = sdr[at::kOwnerId];
    a.lun = sdr[at::kOwnerLun] & 0x03;
    a.channel = sdr[at::kOwnerLun] >> 4;
    a.number = sdr[at::kNumber];
    return a;
}

std::optional<double> convertReading(const std::vector<uint8_t>& sdr, uint8_t raw) {
    const size_t size = recordSize(sdr);
    if (size < at::kFullFactorsEnd || sdr[at::kType] != sdrtype::kFullSensor) return std::nullopt;
    const uint8_t format = sdr[at::kUnits1] >> 6;
    const uint8_t lin = sdr[at::kLinearization] & 0x7F;
    if (format == kAnalogNone || lin >= kNonLinear) return std::nullopt;
    const int m = signExtend(sdr[at::kMLow] | (sdr[at::kMHigh] >> 6) << 8, 10);
    const int b = signExtend(sdr[at::kBLow] | (sdr[at::kBHigh] >> 6) << 8, 10);
    const int rExp = signExtend(sdr[at::kExponents] >> 4, 4);
    const int bExp = signExtend(sdr[at::kExponents] & 0x0F, 4);
    int x = raw;
    if (format == kOnesComplement) x = (raw & 0x80) ? -(~raw & 0x7F) : raw; // 1's complement: 80h is -127, FFh is -0
    if (format == kTwosComplement) x = static_cast<int8_t>(raw);
    double y = (m * x + b * std::pow(10.0, bExp)) * std::pow(10.0, rExp);
    // Reserved linearisations 0Ch-6Fh count as linear, as ipmitool reads them.
    if (lin < kLinearizationCount) y = kLinearizations[lin](y);
    if (!std::isfinite(y)) return std::nullopt;
    return y == 0 ? 0.0 : y; // never "-0"
}

std::string unitText(uint8_t units1, uint8_t base, uint8_t modifier) {
    auto name = [](uint8_t u) { return std::string(u < kUnitCount ? kUnitNames[u] : "invalid"); };
    const bool percent = units1 & 0x01;
    const std::string prefix = percent ? "% " : "";
    switch ((units1 >> 1) & 0x03) {
    case 1: return prefix + name(base) + "/" + name(modifier);
    case 2: return prefix + name(base) + "*" + name(modifier);
    default: return base == 0 && percent ? "percent" : prefix + name(base);
    }
}

SensorView sensorView(const std::vector<uint8_t>& sdr, const std::optional<std::vector<uint8_t>>& reading) {
    const size_t size = recordSize(sdr);
    SensorView v;
    v.recordId = byteAt(sdr, size, at::kRecordId) | byteAt(sdr, size, at::kRecordId + 1) << 8;
    v.type = byteAt(sdr, size, at::kType);
    v.name = recordName(sdr, size, static_cast<uint8_t>(v.type));
    v.state = "ok";
    auto b = [&](size_t i) -> unsigned { return byteAt(sdr, size, i); };
    switch (v.type) {
    case sdrtype::kFullSensor:
    case sdrtype::kCompactSensor: sensorColumns(sdr, size, reading, v); break;
    case sdrtype::kEventOnly:
        v.value = "Event-Only";
        v.state = "ns";
        break;
    case sdrtype::kGenericLocator:
        v.value = formatted("Generic @%02X:%02X.%-2u", b(at::kLocatorAddress), b(at::kGenericSlave), b(at::kLocatorOem));
        break;
    case sdrtype::kFruLocator:
        v.value = std::string(b(at::kFruLogical) & 0x80 ? "Log" : "Phy") +
                  formatted(" FRU @%02Xh %02x.%x", b(at::kFruDeviceId), b(at::kLocatorEntity),
                            b(at::kLocatorInstance) & 0x7F);
        break;
    case sdrtype::kMcLocator: {
        const bool fixed = b(at::kMcFlags) & 0x20; // controller presence: static
        v.value = std::string(fixed ? "Static" : "Dynamic") + formatted(" MC @ %02Xh", b(at::kLocatorAddress), 0);
        break;
    }
    default: // records ipmitool leaves out of its list (entity associations, OEM records...)
        v.value = formatted("record type %02Xh", v.type, 0);
        v.state = "ns";
        break;
    }
    return v;
}

std::string sdrListLine(const SensorView& v) {
    // Columns padded by characters, not bytes: a name may hold two-byte letters.
    auto padded = [](const std::string& s, size_t width) {
        size_t chars = 0;
        for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return s + std::string(chars < width ? width - chars : 0, ' ');
    };
    return padded(v.name, kNameMax) + " | " + padded(v.value, 17) + " | " + v.state;
}

} // namespace ctlcfg
