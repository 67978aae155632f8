#!/usr/bin/env python3
"""The guest rig's README names every scenario folder in its table, and nothing else.

  readme_lists_scenarios.py [GUEST_DIR]"""
import os
import re
import sys


def main():
    guest = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(__file__))
    folders = {d for d in os.listdir(os.path.join(guest, "scenarios"))
               if os.path.isfile(os.path.join(guest, "scenarios", d, "scenario.py"))}
    text = open(os.path.join(guest, "README.md")).read()
    section = text.split("## The scenarios", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| `")]
    listed = {name for row in rows for name in re.findall(r"`([a-z0-9_]+)`", row.split("|")[1])}
    missing, unknown = sorted(folders - listed), sorted(listed - folders)
    for name in missing:
        print("README.md: scenario %s is not in the table of scenarios" % name)
    for name in unknown:
        print("README.md: the table names %s, which is no folder of scenarios/" % name)
    if not missing and not unknown:
        print("README.md lists all %d scenarios" % len(folders))
    return 1 if missing or unknown else 0


if __name__ == "__main__":
    sys.exit(main())
