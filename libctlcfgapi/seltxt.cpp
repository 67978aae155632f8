// Event texts of the SEL decoder: the status of one event with its severity, and the
// memory, PCI, hardware-configuration and performance details some events carry.
#include "cslf_private.h"

using cslf::SelView;
using cslf::TextBuf;

namespace {

// Event type codes GetSensorStatusStr branches on; every type from kGenericFirst to kGenericLast
// uses the generic table, keyed by the event type itself.
enum : uint8_t {
    kThreshold = 0x01,
    kGenericFirst = 0x02,
    kGenericLast = 0x0C,
    kSensorSpecific = 0x6F,
    kOemDiagnostic = 0x7E
};

// Sensor types that add a detail or a special text to a generic or sensor-specific event.
enum : uint8_t {
    kSensorIntrusion = 0x05,
    kSensorMemory = 0x0C,
    kSensorDriveSlot = 0x0D,
    kSensorPost = 0x0F,
    kSensorCriticalEvent = 0x13,
    kSensorSlot = 0x21,
    kSensorVersionChange = 0x2B
};

// Under the POST sensor only this offset is decoded, its text looked up by event data 2; other
// offsets report the unknown status.
constexpr uint8_t kPostFatalOffset = 15;

const CSLFEventText* lookup(const CSLFEventTable* table, std::size_t rows, uint8_t key,
                            uint8_t offset) {
    // The first row with a matching key and more than offset entries wins; a matching row too
    // short for the offset does not end the search, so with count 4 and offset 4 later rows are
    // still tried.
    for (std::size_t i = 0; i < rows; ++i)
        if (table[i].key == key && table[i].count > offset) return &table[i].rows[offset];
    return nullptr;
}

struct Status {
    // Unknown text and severity unless a branch sets them.
    const char* text = g_DefaultUnknownStatus;
    uint8_t severity = CSLF_SEVERITY_UNKNOWN;
};

// Threshold events: the severity follows the crossed threshold.
Status thresholdStatus(uint8_t offset, bool deassert, uint8_t readableMask) {
    // Severity codes by assertion offset 0 to 11; offsets 12 to 15 return the default unknown
    // Status.
    static const uint8_t kAssertSeverity[12] = {3, 2, 4, 3, 5, 4, 2, 3, 3, 4, 4, 5};
    Status s;
    uint8_t sev;
    if (deassert) {
        // A deassertion is normal except at offset 2 with mask bit 0 or offset 9 with mask bit 3,
        // which give a warning.
        const bool warn = (offset == 2 && (readableMask & 0x01)) || (offset == 9 && (readableMask & 0x08));
        sev = warn ? CSLF_SEVERITY_WARNING : CSLF_SEVERITY_NORMAL;
    } else {
        if (offset >= sizeof kAssertSeverity) return s;
        sev = kAssertSeverity[offset];
    }
    s.severity = sev;
    // Each severity code picks its text; any code other than normal, warning or critical shows
    // g_DetectedNR.
    switch (sev) {
    case CSLF_SEVERITY_NORMAL: s.text = g_Normal; break;
    case CSLF_SEVERITY_WARNING: s.text = g_Warning; break;
    case CSLF_SEVERITY_CRITICAL: s.text = g_Failure; break;
    default: s.text = g_DetectedNR; break;
    }
    return s;
}

const char* postMessage(uint8_t code) {
    // The first entry with the code wins; null lets the caller use its own fallback text.
    for (const CSLFPostMessage& m : g_PostMessages)
        if (m.code == code) return m.text;
    return nullptr;
}

void appendDetail(TextBuf& out, void (*detail)(char*, uint8_t, uint8_t, uint8_t), uint8_t ed1,
                  uint8_t ed2, uint8_t ed3) {
    // The detail is written into a local buffer of the detail size and then appended to out.
    char text[CSLF_DETAIL_SIZE];
    detail(text, ed1, ed2, ed3);
    out.add(text);
}

const char* direction(bool deassert) { return deassert ? g_wasDeasserted : g_wasAsserted; }

}  // namespace

extern "C" {

unsigned GetSensorStatusStr(const uint8_t* sel, const uint8_t* sensorSdr, char* status,
                            uint32_t size, uint8_t* severity) {
    // Only a null sel or status fails; every other record, known or not, returns 0 with some text,
    // and severity is optional.
    if (sel == nullptr || status == nullptr) return 1;
    // A size of 0 or above CSLF_STATUS_SIZE is treated as CSLF_STATUS_SIZE, so size 0 still allows
    // CSLF_STATUS_SIZE bytes.
    const uint32_t cap = (size == 0 || size > CSLF_STATUS_SIZE) ? CSLF_STATUS_SIZE : size;
    TextBuf out(status, cap);
    const SelView rec(sel);
    const uint8_t sensorType = rec.sensorType();
    const bool deassert = rec.deassertion();
    const uint8_t eventType = rec.eventType();
    const uint8_t ed1 = rec.eventData1(), ed2 = rec.eventData2(), ed3 = rec.eventData3();
    // The offset is the low nibble of event data 1 and indexes the tables below.
    const uint8_t offset = ed1 & 0x0F;
    uint8_t sev = CSLF_SEVERITY_UNKNOWN;

    if (eventType == kThreshold) {
        // Attribute 12 of the sensor's SDR is passed as the mask thresholdStatus tests.
        const Status s = thresholdStatus(offset, deassert, CSSSDRGetAttribute(sensorSdr, 12, cslf::callbacks().convertSDR));
        out.add(s.text);
        sev = s.severity;
    } else if (eventType >= kGenericFirst && eventType <= kGenericLast) {
        const CSLFEventText* row = lookup(g_GenericTable, CSLF_GENERIC_TABLE_ROWS, eventType, offset);
        if (row == nullptr) {
            out.add(g_DefaultUnknownStatus);
        } else {
            out.add(row->text);
            if (sensorType == kSensorMemory) appendDetail(out, GetMemoryDIMMStr, ed1, ed2, ed3);
            // Severity comes from the row by direction, and the direction text follows the memory
            // detail.
            sev = deassert ? row->deassertSeverity : row->assertSeverity;
            out.add(direction(deassert));
        }
    } else if (eventType == kSensorSpecific && sensorType == kSensorPost) {
        // Tested before the general sensor-specific branch, so POST events never reach the
        // specific table.
        if (offset == kPostFatalOffset) {
            sev = CSLF_SEVERITY_CRITICAL;
            const char* text = postMessage(ed2);
            out.add(text != nullptr ? text : "POST fatal error");
        } else {
            out.add(g_DefaultUnknownStatus);
        }
    } else if (eventType == kSensorSpecific) {
        const CSLFEventText* row = lookup(g_SpecificTable, CSLF_SPECIFIC_TABLE_ROWS, sensorType, offset);
        if (row == nullptr) {
            out.add(g_DefaultUnknownStatus);
        } else {
            sev = deassert ? row->deassertSeverity : row->assertSeverity;
            // A deasserted offset 0 on the drive slot sensor gets its own text but keeps the row's
            // severity.
            if (sensorType == kSensorDriveSlot && offset == 0 && deassert) {
                out.add("drive removed");
            } else {
                if (sensorType == kSensorSlot) {
                    // Event data 2's low nibble picks the prefix: 0 a PCI slot, 1 a drive,
                    // anything else a slot.
                    const uint8_t kind = ed2 & 0x0F;
                    out.add(kind == 0 ? g_PciSlot : kind == 1 ? g_Drive : g_Slot);
                }
                out.add(row->text);
                if (sensorType == kSensorMemory) appendDetail(out, GetMemoryDIMMStr, ed1, ed2, ed3);
                if (sensorType == kSensorCriticalEvent) appendDetail(out, GetPCIInfoStr, ed1, ed2, ed3);
                if (sensorType == kSensorVersionChange)
                    appendDetail(out, GetExtentedHWConfigStr, ed1, ed2, ed3);
                out.add(direction(deassert));
                // Only when event data 1 bits 6-7 are 10b does event data 2 add a text, and only
                // for values 1 and 2.
                if (sensorType == kSensorIntrusion && (ed1 & 0xC0) == 0x80) {
                    if (ed2 == 1) out.add(g_whileOn);
                    if (ed2 == 2) out.add(g_whileOff);
                }
            }
        }
    } else if (eventType == kOemDiagnostic) {
        // OEM diagnostic events are always normal.
        sev = CSLF_SEVERITY_NORMAL;
        out.add(g_oemEvent).add(direction(deassert));
    } else {
        out.add(g_DefaultUnknownStatus);
    }
    // sev stays unknown for any branch that found no table row.
    if (severity != nullptr) *severity = sev;
    return 0;
}

void GetMemoryDIMMStr(char* buffer, uint8_t ed1, uint8_t ed2, uint8_t ed3) {
    if (buffer == nullptr) return;
    TextBuf out(buffer, CSLF_DETAIL_SIZE);
    // Without a maker method nothing is appended.
    if (!cslf::makerMethod()) return;
    const bool bankLetter = cslf::method().platformCode == CSLF_PLATFORM_BANK_LETTER;
    const uint8_t bank = ed2 & 0x0F;
    char bankText[16] = "";
    unsigned base = 0;
    // Bits 6-7 of event data 1 at 10b mean event data 2 holds board and bank; a board letter
    // appears only while bit 7 is clear (high nibble 1 gives B), and bank 0x0F means none.
    if ((ed1 & 0xC0) == 0x80) {
        if ((ed2 & 0x80) == 0) out.add(" ( Memory Board ").addChar(static_cast<char>('A' + (ed2 >> 4)));
        if (bank != 0x0F) {
            // Bank-letter platforms show the bank as text; the others offset DIMM numbers by 8 per
            // bank, so bank 2 starts at DIMM 17.
            if (bankLetter)
                TextBuf(bankText, sizeof bankText).add(" Bank ").addUnsigned(bank + 1u);
            else
                base = bank * 8u;
        }
    }
    // Bits 4-5 at 10b mean event data 3 names the DIMMs; the opening bracket is added only when
    // the board text did not open one.
    if ((ed1 & 0x30) == 0x20) {
        if (out.empty()) out.add(" (");
        if (bankLetter) {
            out.add(bankText).add(" DIMM ").addChar(static_cast<char>('A' + ed3));
        } else if (ed2 & 0x80) {
            const uint8_t kind = ed2 >> 4;
            // With bit 7 of event data 2 set, its high nibble sets DIMMs per letter (9 gives 6, 10
            // gives 8, 11 gives 9, others 4); kind 10, bank 1 and bit 2 give n 10 and " DIMM_B3".
            const unsigned perLetter = kind == 9 ? 6 : kind == 10 ? 8 : kind == 11 ? 9 : 4;
            for (unsigned i = 0; i < 8; ++i) {
                if ((ed3 & (1u << i)) == 0) continue;
                const unsigned n = base + i;
                out.add(" DIMM_").addChar(static_cast<char>('A' + n / perLetter)).addUnsigned(n % perLetter + 1);
            }
        } else {
            // Otherwise each set bit of event data 3 is one DIMM number: 0x05 at base 0 gives "
            // DIMM1 DIMM3".
            for (unsigned i = 0; i < 8; ++i)
                if (ed3 & (1u << i)) out.add(" DIMM").addUnsigned(base + i + 1);
        }
    }
    // The closing bracket follows only text already written.
    if (!out.empty()) out.add(" )");
}

void GetPCIInfoStr(char* buffer, uint8_t ed1, uint8_t ed2, uint8_t ed3) {
    if (buffer == nullptr) return;
    TextBuf out(buffer, CSLF_DETAIL_SIZE);
    // Nothing is written unless the high nibble of event data 1 is 0xA.
    if (!cslf::makerMethod() || (ed1 & 0xF0) != 0xA0) return;
    // Bit 7 of event data 3 selects a slot number in its low 7 bits; otherwise those bits are the
    // bus, and event data 2 gives device in bits 3-7 and function in bits 0-2, so 0x1A gives
    // device 3, function 2.
    if (ed3 & 0x80)
        out.add(" (Slot ").addUnsigned(ed3 & 0x7Fu).add(")");
    else
        out.add(" (Bus ").addUnsigned(ed3 & 0x7Fu).add(" Device ").addUnsigned(ed2 >> 3)
            .add(" Function ").addUnsigned(ed2 & 0x07u).add(")");
}

void GetExtentedHWConfigStr(char* buffer, uint8_t ed1, uint8_t ed2, uint8_t ed3) {
    if (buffer == nullptr) return;
    TextBuf out(buffer, CSLF_DETAIL_SIZE);
    // Only the default platform gets this detail.
    if (!cslf::makerMethod() || cslf::method().platformCode != CSLF_PLATFORM_DEFAULT) return;
    if ((ed1 & 0x3F) == 0x26) {
        if (ed3 & 0x80) out.add(" device slot ").addUnsigned(ed3 & 0x7Fu);
    } else if ((ed1 & 0xF0) == 0xA0 && (ed2 & 0x0F) == 2) {
        out.add(" (BMC Firmware ");
        // Event data 3 low nibble 0 or 1 adds a mismatch text; other values leave the bracket
        // holding only the firmware words.
        if ((ed3 & 0x0F) == 0) out.add("and other hardware mismatch");
        if ((ed3 & 0x0F) == 1) out.add("and CPU mismatch");
        out.add(")");
    }
}

void GetPerformanceStatusStr(char* buffer, uint8_t ed1) {
    if (buffer == nullptr) return;
    static const char* const kReasons[] = {"Other", "Thermal protection", "Cooling capacity changed",
                                           "Power capacity changed", "User configured capacity action"};
    TextBuf out(buffer, CSLF_DETAIL_SIZE);
    const uint8_t offset = ed1 & 0x0F;
    // Offset 0 means restored; 1 to 5 append the reason at offset - 1, so 2 gives "Thermal
    // protection", and 6 to 15 append none.
    if (offset == 0) {
        out.add("Performance restored");
        return;
    }
    out.add("Performance degraded,");
    if (offset <= 5) out.add(kReasons[offset - 1]);
}

}  // extern "C"
