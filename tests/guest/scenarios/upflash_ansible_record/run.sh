. /lib/vantro/guest-lib.sh

build=$VANTRO_BUILD
site=/tmp/site
mkdir -p $site && cp /scenario/firmimg.v6 $site/
printf 'FwUpdateWaitingTime=20\nVantroRebootWaitingTime=8\nUSBDeviceSearchingTime=10\n' > $site/upflash.cfg
"$build/bin/vantro-sim" --ipmi-port 0 --state $site/state.txt --virtual-usb --fw-current=1.40.12 \
  --fw-standby=1.30.9 --fw-flash-seconds=1 --fw-reboot-seconds=1 > $site/sim.log 2>&1 &
sim=$!
port=$(sim_port $site/sim.log ipmi)

# record RECORDING STEP OPTIONS...: one upflash run, its output and status between markers.
record() {
  _rec=$1; _step=$2; shift 2
  (cd $site && LD_LIBRARY_PATH="$build/lib" VANTRO_BMC="127.0.0.1:$port" VANTRO_BMC_TIMEOUT_MS=3000 \
     VANTRO_HOST_SYSTEM_ID=0x0100 "$build/bin/upflash" "$@" > $site/out.txt 2>&1)
  status=$?
  echo "=== recording $_rec $_step status $status"
  tr -d '\r' < $site/out.txt
  echo "=== end"
}
record upflash_update 1-xml -xml
check "inventory before the update" [ "$status" -eq 0 ]
record upflash_update 2-fml -fml -i=$site/firmimg.v6
check "the update succeeds (status $status)" [ "$status" -eq 0 ]
record upflash_update 3-xml -xml
record upflash_rollback 1-xml -xml
record upflash_rollback 2-b -b
check "the rollback succeeds (status $status)" [ "$status" -eq 0 ]
record upflash_rollback 3-xml -xml
kill $sim; wait $sim
finish
