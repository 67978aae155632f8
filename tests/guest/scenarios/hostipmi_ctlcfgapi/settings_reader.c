/* settings-reader: reads and sets controller settings through libctlcfgapi, one result line
 * per command, in the form the scenario compares with ipmitool's:
 *   lan              -> "lan RC ip A.B.C.D mask A.B.C.D gateway A.B.C.D dhcp N"
 *   chanpriv         -> "chanpriv RC N"           (the LAN channel's privilege limit)
 *   user ID          -> "user ID RC name NAME priv N"
 *   sol              -> "sol RC enabled N baud N"
 *   sel              -> "sel RC count N", then "sel ID HEX16 | TEXT" for each entry
 *   setuser ID NAME  -> "setuser RC"
 *   setip A.B.C.D    -> "setip RC"
 * The first line is "init RC". */
#include "ctlcfgapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef unsigned (*CountOp)(RacIpmi *, uint16_t *);
typedef unsigned (*RecordOp)(RacIpmi *, uint16_t, uint8_t *, uint16_t *);
typedef unsigned (*ConvertOp)(RacIpmi *, const uint8_t *, char *, uint16_t, char *, uint16_t, uint8_t *);

static void ip(const char *label, const uint8_t *a) { printf(" %s %u.%u.%u.%u", label, a[0], a[1], a[2], a[3]); }

static void listSel(RacIpmi *rec) {
    uint16_t count = 0, id = 0, next = 0;
    long last = -1;
    int guard = 0;
    unsigned r = ((CountOp)rec->getNumbOfSelEntries)(rec, &count);
    if (r == 0) r = ((CountOp)rec->getFirstSelRecordID)(rec, &id);
    printf("sel %u count %u\n", r, count);
    for (; r == 0 && count > 0 && id != 0xFFFF && guard <= count; id = next, ++guard) {
        uint8_t sel[16], sev = 0;
        char desc[512], date[32];
        int k;
        r = ((RecordOp)rec->getSel)(rec, id, sel, &next);
        if (r == 0) r = ((ConvertOp)rec->convertSelToString)(rec, sel, desc, sizeof desc, date, sizeof date, &sev);
        if (r != 0) {
            printf("sel fail %u\n", r);
            break;
        }
        if (last == (sel[0] | sel[1] << 8)) continue; /* index 0 and 1 are both the first entry */
        last = sel[0] | sel[1] << 8;
        printf("sel %ld ", last);
        for (k = 0; k < 16; ++k) printf("%02x", sel[k]);
        printf(" | %s\n", desc);
    }
}

int main(int argc, char **argv) {
    RacIpmi rec;
    int i;
    unsigned r;
    memset(&rec, 0, sizeof rec);
    r = RacIpmiInit(&rec, NULL);
    printf("init %u\n", r);
    for (i = 1; i < argc; ++i) {
        const char *c = argv[i];
        if (strcmp(c, "lan") == 0) {
            uint8_t a[4] = {0}, m[4] = {0}, g[4] = {0};
            uint32_t dhcp = 9;
            r = getNicIpAddr(&rec, a);
            if (r == 0) r = getNicSubnetMask(&rec, m);
            if (r == 0) r = getNicGateway(&rec, g);
            if (r == 0) r = getNicUseDhcpState(&rec, &dhcp);
            printf("lan %u", r);
            ip("ip", a);
            ip("mask", m);
            ip("gateway", g);
            printf(" dhcp %u\n", (unsigned)dhcp);
        } else if (strcmp(c, "chanpriv") == 0) {
            uint32_t v = 0;
            r = getLanChanPrivLimit(&rec, &v);
            printf("chanpriv %u %u\n", r, (unsigned)v);
        } else if (strcmp(c, "user") == 0 && i + 1 < argc) {
            uint8_t id = (uint8_t)atoi(argv[++i]);
            char name[17] = "";
            uint32_t priv = 0;
            r = getUsername(&rec, id, name);
            if (r == 0) r = getUserIpmiLanPriv(&rec, id, &priv);
            printf("user %u %u name %s priv %u\n", id, r, name, (unsigned)priv);
        } else if (strcmp(c, "sol") == 0) {
            uint32_t on = 9, baud = 0;
            r = getSolState(&rec, &on);
            if (r == 0) r = getSolBaudRate(&rec, &baud);
            printf("sol %u enabled %u baud %u\n", r, (unsigned)on, (unsigned)baud);
        } else if (strcmp(c, "sel") == 0) {
            listSel(&rec);
        } else if (strcmp(c, "setuser") == 0 && i + 2 < argc) {
            uint8_t id = (uint8_t)atoi(argv[i + 1]);
            printf("setuser %u\n", setUsername(&rec, id, argv[i + 2]));
            i += 2;
        } else if (strcmp(c, "setip") == 0 && i + 1 < argc) {
            unsigned a, b, d, e;
            uint8_t addr[4];
            if (sscanf(argv[++i], "%u.%u.%u.%u", &a, &b, &d, &e) != 4) return 2;
            addr[0] = (uint8_t)a, addr[1] = (uint8_t)b, addr[2] = (uint8_t)d, addr[3] = (uint8_t)e;
            printf("setip %u\n", setNicIpAddr(&rec, addr));
        } else {
            fprintf(stderr, "settings-reader: unknown command %s\n", c);
            return 2;
        }
    }
    RacIpmiUninit(&rec);
    return 0;
}
