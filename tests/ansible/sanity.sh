#!/usr/bin/env bash
# The collection's static checks that need no network: ansible-test's offline sanity tests (the
# others download their requirements), ansible-doc of every module, Debian's yamllint, pyflakes and
# ansible-lint on the test playbooks.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
collection=$here/../../ansible/ansible_collections/vantro/hosttools
python=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

OFFLINE_TESTS=(action-plugin-docs changelog compile empty-init future-import-boilerplate ignores line-endings
  metaclass-boilerplate no-assert no-basestring no-dict-iteritems no-dict-iterkeys no-dict-itervalues
  no-get-exception no-illegal-filenames no-main-display no-smart-quotes no-unicode-literals replace-urlopen
  shebang symlinks use-argspec-type-path use-compat-six)
# ansible-test works on a copy: it writes tests/output/ into the collection it checks.
mkdir -p "$scratch/ansible_collections/vantro"
cp -r "$collection" "$scratch/ansible_collections/vantro/hosttools"
rm -rf "$scratch/ansible_collections/vantro/hosttools/tests/output"
(
  cd "$scratch/ansible_collections/vantro/hosttools"
  args=()
  for t in "${OFFLINE_TESTS[@]}"; do args+=(--test "$t"); done
  ansible-test sanity --local --python "$python" "${args[@]}"
)

export ANSIBLE_COLLECTIONS_PATH=$scratch
for module in "$collection"/plugins/modules/*.py; do
  name=$(basename "$module" .py)
  ansible-doc "vantro.hosttools.$name" > /dev/null
  ansible-doc --json "vantro.hosttools.$name" | /usr/bin/python3 -c '
import json, sys
doc = json.load(sys.stdin)
for name, entry in doc.items():
    for part in ("doc", "examples", "return"):
        assert entry.get(part), "%s has no %s" % (name, part)
'
done
echo "ansible-doc: every module documented"

yamllint -d '{extends: default, rules: {line-length: {max: 120}}}' "$collection" "$here/playbooks"
echo "yamllint: clean"
pyflakes3 "$collection/plugins" "$collection/tests" "$here"/*.py
echo "pyflakes: clean"
(cd "$here/playbooks" && ansible-lint --offline -p ./*.yml)
