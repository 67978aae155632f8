# libctlcfgapi (as installed from its package), the packaged ctlcfg tool and ipmitool read the
# same controller through the same kernel IPMI device.
. /lib/vantro/guest-lib.sh

lib() { /usr/local/bin/settings-reader "$@" 2>&1; }
tool() { ipmitool -I open "$@" 2>/dev/null; }   # (without its note about the IANA registry)
field() { sed -n "s/^$1 *: *//p" | head -n 1 | sed 's/ *$//'; }
ctl() { /usr/bin/ctlcfg "$@" 2>&1; }
# ctl_is KEY WANT: ctlcfg get prints KEY as WANT (a text without its quotes).
ctl_is() {
  got=$(ctl get "$1" | sed -n "s/^$1 = //p" | sed 's/^"\(.*\)"$/\1/')
  check "ctlcfg $1 ($got, ipmitool: $2)" test "$got" = "$2"
}
controller_answers() { ipmitool -I open mc info >/dev/null 2>&1; }
# source_agrees SOURCE DHCP: ipmitool's address source and the library's DHCP flag agree.
source_agrees() { if [ "$1" = 'DHCP Address' ]; then [ "$2" = 1 ]; else [ "$2" = 0 ]; fi; }
# The privilege levels: number, ctlcfg's name, ipmitool's name.
PRIVILEGES='1 callback CALLBACK
2 user USER
3 operator OPERATOR
4 administrator ADMINISTRATOR
5 oem OEM
15 no_access NO ACCESS'
priv_name() { echo "$PRIVILEGES" | awk -v n="$1" '$1 == n {print $2; found = 1} END {if (!found) print "unset"}'; }
# priv_number TEXT: the number of ipmitool's name, or of its "Unknown (0x00)".
priv_number() {
  echo "$PRIVILEGES" | awk -v t="$1" '{name = $3; for (i = 4; i <= NF; i++) name = name " " $i} name == t {print $1; found = 1}
    END {if (!found && match(t, /\(0x[0-9a-fA-F]+\)/)) printf "%d\n", "0x" substr(t, RSTART + 3, RLENGTH - 4)}'
}

check "the kernel's IPMI device is there" wait_for 30 test -e /dev/ipmi0
check "the package's libraries are in place" test -f "/usr/lib/$VANTRO_MULTIARCH/libhstipm32.so"
check "the reader is in place" test -x /usr/local/bin/settings-reader
check "ctlcfg is in place" test -x /usr/bin/ctlcfg
check "ipmitool reaches the controller" wait_for 60 controller_answers
/usr/sbin/pelmodd status

# LAN: settings made with ipmitool, read by both.
tool lan set 1 ipsrc static
tool lan set 1 ipaddr 198.51.100.7
tool lan set 1 netmask 255.255.0.0
out=$(lib lan); echo "$out"; lanp=$(tool lan print 1); echo "$lanp"
check "library init" has "$out" '^init 0'
# (the library's word, ipmitool's field) pairs read alike.
while read -r word label; do
  check "LAN $label" test "$(echo "$out" | sed -n "s/.* $word \([0-9.]*\) .*/\1/p")" = "$(echo "$lanp" | field "$label")"
done <<PAIRS
ip IP Address
mask Subnet Mask
PAIRS
src=$(echo "$lanp" | field 'IP Address Source')
dhcp=$(echo "$out" | sed -n 's/.* dhcp \([0-9]*\)$/\1/p')
check "LAN address source ($src, dhcp $dhcp)" source_agrees "$src" "$dhcp"
# ctlcfg: the whole LAN section, with a gateway and a VLAN ID set too.
tool lan set 1 defgw ipaddr 198.51.100.1
tool lan set 1 vlan id 5
tool lan set 1 macaddr 52:54:00:12:34:56
lanp=$(tool lan print 1); echo "$lanp"
ctl get lan
check "ctlcfg reads the LAN section" /usr/bin/ctlcfg get lan.ip_address
# (ctlcfg key, ipmitool field) pairs read alike.
while read -r key label; do
  ctl_is "$key" "$(echo "$lanp" | field "$label")"
done <<PAIRS
lan.ip_address IP Address
lan.netmask Subnet Mask
lan.gateway Default Gateway IP
lan.mac_address MAC Address
PAIRS
[ "$src" = 'DHCP Address' ] && ctl_is lan.ip_source dhcp || ctl_is lan.ip_source static
vlan=$(echo "$lanp" | field '802.1q VLAN ID')
case "$vlan" in
  Disabled) ctl_is lan.vlan_enabled false ;;
  *) ctl_is lan.vlan_id "$vlan"; ctl_is lan.vlan_enabled true ;;
esac

# Channel access: the LAN channel's privilege limit.
out=$(lib chanpriv); echo "$out"
raw=$(tool raw 0x06 0x41 0x01 0x40); echo "raw channel access:$raw"
limit=$(echo "$raw" | awk '{print $2 + 0}')
check "LAN channel privilege limit" test "$(echo "$out" | sed -n 's/^chanpriv 0 //p')" = "$limit"
ctl_is lan.privilege_limit "$(priv_name "$limit")"
mode=$(( 0x$(echo "$raw" | awk '{print $1}') & 7 ))   # access mode: 0 disabled
[ "$mode" = 0 ] && ctl_is lan.enabled false || ctl_is lan.enabled true

# Users: names and LAN privileges; user 3 as the BMC has it (no name), user 4 set up by ipmitool.
tool user set name 4 opuser
tool channel setaccess 1 4 privilege=3 ipmi=on
tool user enable 4
for id in 2 3 4; do
  out=$(lib user $id); echo "$out"
  name=$(tool user list 1 | awk -v id=$id '$1 == id {print $2}')
  case "$name" in true|false) name="" ;; esac   # an empty name: the next column moves up
  check "user $id name" test "$(echo "$out" | sed -n "s/^user $id 0 name \([^ ]*\) priv.*/\1/p")" = "$name"
  acc=$(tool channel getaccess 1 $id); echo "$acc"
  priv=$(echo "$acc" | field 'Privilege Level')
  num=$(echo "$out" | sed -n 's/.* priv \([0-9]*\)$/\1/p')
  want=$(priv_number "$priv")
  check "user $id LAN privilege ($priv)" test "$num" = "$want"
  ctl_is user.$id.name "$name"
  ctl_is user.$id.privilege "$(priv_name "$want")"
  # Enabled as Set User Password left it; without that, by IPMI messaging or link authentication.
  case "$(echo "$acc" | field 'Enable Status')" in
    enabled) ctl_is user.$id.enabled true ;;
    disabled) ctl_is user.$id.enabled false ;;
    *) echo "$acc" | grep -Eq '^(IPMI Messaging|Link Authentication) *: enabled' &&
         ctl_is user.$id.enabled true || echo "user $id: ipmitool tells no enable status; ctlcfg: $(ctl get user.$id.enabled)" ;;
  esac
done

# Serial over LAN. ipmitool's "sol info" stops at a parameter this BMC lacks, so its raw Get
# SOL Configuration Parameters stands in: parameter 1 (enable), 5 (non-volatile bit rate).
tool raw 0x0c 0x21 0x01 0x05 0x0a   # 115200 bit/s, if the BMC takes it
out=$(lib sol); echo "$out"
enabled=$(tool raw 0x0c 0x22 0x01 0x01 0x00 0x00 | awk '{print $2 + 0}')
check "SOL enabled ($enabled)" test "$(echo "$out" | sed -n 's/^sol 0 enabled \([0-9]\).*/\1/p')" = "$enabled"
code=$(tool raw 0x0c 0x22 0x01 0x05 0x00 0x00 | awk '{print $2}')
case "$code" in 06) want=9600 ;; 07) want=19200 ;; 08) want=38400 ;; 09) want=57600 ;; 0a) want=115200 ;; *) want=0 ;; esac
baud=$(echo "$out" | sed -n 's/.* baud \([0-9]*\)$/\1/p')
check "SOL bit rate (code $code, $baud)" test "$baud" = "$want"
[ "$enabled" = 1 ] && ctl_is sol.enabled true || ctl_is sol.enabled false
[ "$want" = 0 ] && ctl_is sol.bit_rate serial || ctl_is sol.bit_rate "$want"

# The SEL: the same entries, byte for byte, and both decoders on them.
out=$(lib sel); echo "$out"
count=$(tool sel info | field 'Entries')
check "SEL entry count ($count)" test "$(echo "$out" | sed -n 's/^sel 0 count //p')" = "$count"
check "the library lists every entry" test "$(echo "$out" | grep -c '^sel [0-9]* [0-9a-f]\{32\} ')" = "$count"
echo "$out" | sed -n 's/^sel \([0-9]*\) \([0-9a-f]*\) .*/\1 \2/p' > /tmp/lib-sel
same=0
while read -r id bytes; do
  lo=$(printf '0x%02x' $((id & 255))); hi=$(printf '0x%02x' $((id >> 8)))
  # Get SEL Entry: next ID (2 bytes), then the 16 bytes of the entry.
  theirs=$(tool raw 0x0a 0x43 0x00 0x00 $lo $hi 0x00 0xff | tr -d ' \n' | cut -c5-)
  [ "$theirs" = "$bytes" ] && same=$((same + 1)) || echo "entry $id: library $bytes, ipmitool $theirs"
done < /tmp/lib-sel
check "every entry reads the same through both" test "$same" = "$count"
tool sel elist
check "the library decodes the CPU temperature event" has "$out" 'CPU Temp: Temperature sensor'
check "and so does ipmitool" has "$(tool sel elist)" 'CPU Temp'
# ctlcfg sel list: the record IDs of ipmitool's list (both in hex), and its count line.
ctl sel list > /tmp/ctl-sel; cat /tmp/ctl-sel
sed -n 's/^\([0-9a-f]\{4\}\) | .*/\1/p' /tmp/ctl-sel | while read -r h; do echo $((0x$h)); done > /tmp/ctl-ids
tool sel elist | awk -F'|' '{print $1}' | while read -r h; do echo $((0x$h)); done > /tmp/tool-ids
check "ctlcfg sel list has ipmitool's record IDs" cmp /tmp/ctl-ids /tmp/tool-ids
check "ipmitool lists as many as sel info counts ($count)" test "$(wc -l < /tmp/tool-ids)" = "$count"
check "ctlcfg sel list counts them" grep -qx "$count entries" /tmp/ctl-sel
check "ctlcfg decodes the CPU temperature event" grep -q 'CPU Temp: Temperature sensor' /tmp/ctl-sel
# What the library has no operation for goes through the host library's command entry point,
# over this same device: the cipher suites, and the SDRs with their sensors' readings.
ctl_is lan.cipher_suites "$(echo "$lanp" | field 'RMCP+ Cipher Suites')"
/usr/bin/ctlcfg sdr list > /tmp/ctl-sdr; cat /tmp/ctl-sdr
sed '$d' /tmp/ctl-sdr > /tmp/ctl-sdr-lines
tool sdr list all > /tmp/tool-sdr; cat /tmp/tool-sdr
check "ctlcfg sdr list reads as ipmitool's sdr list all" cmp /tmp/ctl-sdr-lines /tmp/tool-sdr

# A set through the library, seen by ipmitool.
lib setuser 3 guestuser
check "user name set through the library" has "$(tool user list 1)" '^3 *guestuser'
lib setip 192.0.2.77
check "IP address set through the library" test "$(tool lan print 1 | field 'IP Address')" = "192.0.2.77"

# Without the kernel's interface: the libraries name the missing device at once.
check "the system interface driver unloads" rmmod ipmi_si
/usr/sbin/pelmodd status
/usr/sbin/pelmodd status >/dev/null; st=$?
check "pelmodd sees no device (status $st)" test "$st" = 3
t0=$(date +%s)
lib chanpriv > /tmp/nodev.txt
t=$(( $(date +%s) - t0 ))
cat /tmp/nodev.txt
check "no device is named" grep -q 'libhstipm32: no IPMI device (/dev/ipmi0, /dev/ipmi/0, /dev/ipmidev/0)' /tmp/nodev.txt
check "and the library fails at once ($t s)" test "$t" -lt 5
finish
