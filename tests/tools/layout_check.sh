#!/usr/bin/env bash
# The layout's one direction: no deliverable (remdisk, upflash, libctlcfgapi, ctlcfg, and the
# shipped host libraries of hostipmi) includes a header that lives only in the test
# infrastructure (sim/, tests/), and no deliverable but the host libraries includes one of
# hostipmi/.
#   tests/tools/layout_check.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2
# headers LOWER...: the base names of the headers under those folders
headers() { find "$@" -name '*.h' -printf '%f\n' | sort -u; }
failed=0
# check FOLDER FORBIDDEN...: FOLDER includes none of the headers only FORBIDDEN folders hold.
check() {
  local folder=$1; shift
  local own; own=$(headers "$folder")
  while read -r name; do
    [ -n "$name" ] || continue
    grep -qxF "$name" <<<"$own" && continue # a header of its own of that name
    if grep -rnE "#include +[\"<]([^\">]*/)?${name//./\\.}[\">]" "$folder" --include='*.cpp' --include='*.c' --include='*.h'; then
      echo "layout_check: $folder includes $name of $*" >&2
      failed=1
    fi
  done < <(headers "$@")
}
for d in remdisk upflash libctlcfgapi ctlcfg; do check "$d" sim tests hostipmi; done
check hostipmi sim tests
[ "$failed" -eq 0 ] && echo "layout_check: no deliverable includes a header of sim/, tests/ (or, but the host libraries, hostipmi/)"
exit "$failed"
