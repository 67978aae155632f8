#!/usr/bin/env bash
# Checks that libctlcfgapi exports exactly what its public headers declare: every function
# and object they declare is a defined dynamic symbol of the shared library, and the library
# exports nothing else (no C++ internals, no helpers of its own modules).
#   ctlcfgapi_exports_check.sh <shared library> <C compiler> <public include folder>
# The declared names are read from the headers themselves, run through the preprocessor
# alone (so declarations made by the headers' own macros count), with empty stand-ins for the
# system headers so only the public headers' own text remains.
set -euo pipefail
lib=$1
cc=$2
inc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/stdint.h"
: >"$work/stddef.h"
: >"$work/stdio.h"
{
  for h in "$inc"/*.h; do echo "#include \"$(basename "$h")\""; done
} >"$work/all.c"
"$cc" -E -P -nostdinc -I"$work" -I"$inc" -x c "$work/all.c" >"$work/pp.txt"

# Declarations at file scope: drop directives, attributes and brace bodies, split at ";",
# skip typedefs and bare tags; a declaration with a parameter list names a function (the
# identifier before its first "("), any other "extern" declaration an object.
awk '
  /^[ \t]*#/ { next }
  { text = text " " $0 }
  END {
    out = ""; depth = 0; n = length(text)
    for (i = 1; i <= n; i++) {
      c = substr(text, i, 1)
      if (c == "{") { depth++; continue }
      if (c == "}") { depth--; continue }
      if (depth == 0) out = out c
    }
    # __attribute__((...)) with nested parentheses
    while ((p = index(out, "__attribute__")) > 0) {
      j = p + length("__attribute__"); level = 0; started = 0
      for (; j <= length(out); j++) {
        c = substr(out, j, 1)
        if (c == "(") { level++; started = 1 } else if (c == ")") { level-- }
        if (started && level == 0) break
      }
      out = substr(out, 1, p - 1) substr(out, j + 1)
    }
    count = split(out, decls, ";")
    for (k = 1; k <= count; k++) {
      d = decls[k]
      gsub(/[ \t\n]+/, " ", d); sub(/^ /, "", d); sub(/ $/, "", d)
      if (d == "" || d ~ /^typedef /) continue
      if ((p = index(d, "(")) > 0) {
        head = substr(d, 1, p - 1)
        sub(/ +$/, "", head)
        if (match(head, /[A-Za-z_][A-Za-z_0-9]*$/)) print substr(head, RSTART, RLENGTH)
      } else if (d ~ /^extern /) {
        sub(/ *\[.*$/, "", d)
        if (match(d, /[A-Za-z_][A-Za-z_0-9]*$/)) print substr(d, RSTART, RLENGTH)
      }
    }
  }' "$work/pp.txt" | sort -u >"$work/declared.txt"

nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sort -u >"$work/exported.txt"

for f in declared exported; do
  if ! grep -qx RacIpmiInit "$work/$f.txt"; then
    echo "exports check: no RacIpmiInit among the $f names; the check itself is broken" >&2
    exit 1
  fi
done
status=0
missing=$(comm -23 "$work/declared.txt" "$work/exported.txt")
extra=$(comm -13 "$work/declared.txt" "$work/exported.txt")
if [ -n "$missing" ]; then
  echo "declared by the public headers but not exported:"; echo "$missing" | sed 's/^/  /'
  status=1
fi
if [ -n "$extra" ]; then
  echo "exported but not declared by the public headers:"; echo "$extra" | sed 's/^/  /'
  status=1
fi
[ "$status" -eq 0 ] && echo "exports check: $(wc -l <"$work/exported.txt") symbols, all declared by the public headers"
exit "$status"
