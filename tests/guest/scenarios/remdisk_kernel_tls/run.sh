. /lib/vantro/guest-lib.sh
# Remdisk serving a CD image and a floppy image to vantro-sim over TLS, with the kernel's TLS
# (the default) and again with REMDISK_KTLS=off, alternating; each session is verified by the
# simulator (every byte, and every client header alone in its TLS record). The kernel's
# counters tell which session it carried; Remdisk's CPU time per GiB served is printed for
# both (TCG makes the absolute figures meaningless; their ratio is the result).
echo "ulp: $(cat /proc/sys/net/ipv4/tcp_available_ulp)"

tx_sockets() { awk '$1 == "TlsTxSw" { print $2 }' /proc/net/tls_stat; }
bytes=$(( $(stat -c %s /scenario/cd.iso) + $(stat -c %s /scenario/fd.img) ))

# serve KIND ROUND KTLS_VALUE: one session; appends "KIND CPU_SECONDS" to /tmp/cpu.txt.
serve() {
  label=$1$2
  set -- "$1" "$3"
  before=$(tx_sockets)
  "$VANTRO_BUILD/bin/vantro-sim" --https-port 0 --vm-port 0 --once --timeout 500 \
    --expect-file cd=/scenario/cd.iso --expect-file floppy=/scenario/fd.img --check-records \
    --read-size 65536 --max-blocks 32 --in-flight 16 > /tmp/sim-$label.log 2>&1 &
  sim=$!
  port=$(sim_port /tmp/sim-$label.log https)
  # Remdisk's user and system time (the kernel's encryption included: it runs in Remdisk's
  # system calls), to the nanosecond.
  REMDISK_KTLS=$2 /scenario/cputime "$VANTRO_BUILD/bin/Remdisk" -r "127.0.0.1:$port" -u root -p simpass42 \
    -D 1 -N /tmp/trace-$label.txt -c /scenario/cd.iso -f /scenario/fd.img > /tmp/remdisk-$label.log 2> /tmp/times-$label.txt
  wait $sim; ss=$?
  after=$(tx_sockets)
  sed "s/^/[$label] /" /tmp/sim-$label.log /tmp/remdisk-$label.log /tmp/times-$label.txt
  grep -i "kernel's TLS" /tmp/trace-$label.txt | sed "s/^/[$label] trace: /"
  rs=$(sed -n 's/^cpu_ns .* status //p' /tmp/times-$label.txt)
  check "$label: Remdisk ends with 0 (got $rs)" [ "$rs" = 0 ]
  check "$label: both media verified, headers alone in their records (status $ss)" [ "$ss" -eq 0 ]
  check "$label: record framing checked" grep -q "record framing ok" /tmp/sim-$label.log
  if [ "$2" = off ]; then
    check "$label: the kernel carried no TLS ($before -> $after TlsTxSw)" [ "$after" -eq "$before" ]
  else
    check "$label: the kernel carried the session ($before -> $after TlsTxSw)" [ "$after" -eq $((before + 1)) ]
  fi
  cpu=$(awk '$1 == "cpu_ns" { printf "%.6f", $2 / 1e9 }' /tmp/times-$label.txt)
  echo "[$label] Remdisk's CPU time: $cpu s"
  echo "$1 $cpu" >> /tmp/cpu.txt
}

cat /proc/net/tls_stat
grep -E "^(tls|gcm|ghash|ctr|aes|seqiv|crypto)" /proc/modules | cut -d" " -f1 | tr "\n" " "; echo
for round in 1 2 3; do
  serve kernel $round on
  serve user $round off
done
cat /proc/net/tls_stat

# The mean of the rounds.
awk -v bytes="$bytes" '
  { cpu[$1] += $2; n[$1]++ }
  END {
    gib = bytes / 1073741824
    k = cpu["kernel"] / n["kernel"] / gib; u = cpu["user"] / n["user"] / gib
    printf "cpu per GiB: kernel TLS %.3f s, user space %.3f s, ratio %.3f (%d bytes per session)\n", k, u, k / u, bytes
  }' /tmp/cpu.txt
finish
