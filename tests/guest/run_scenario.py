#!/usr/bin/env python3
"""Runs one guest scenario: boots QEMU once with the scenario's declaration and checks.

  run_scenario.py SCENARIO_DIR --build build [--build-i386 build-i386] --cache DIR --work DIR

Exit status 0 when the scenario's run.sh ended with 0 and its host-side check passed; 77 when
the scenario could not run (ctx.skip on the host, "skip" in the guest), which CTest reports as
skipped."""

import argparse
import importlib.util
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig.base import Base  # noqa: E402
from rig.session import SKIPPED, Context, ScenarioFailed, ScenarioSkipped, boot  # noqa: E402


def load(scenario_dir):
    found = importlib.util.spec_from_file_location("scenario", os.path.join(scenario_dir, "scenario.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("scenario")
    ap.add_argument("--build", required=True)
    ap.add_argument("--build-i386", default="")
    ap.add_argument("--cache", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    scenario_dir = os.path.abspath(a.scenario)
    name = os.path.basename(scenario_dir)
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    builds = {"64": os.path.abspath(a.build),
              "32": os.path.abspath(a.build_i386) if a.build_i386 and os.path.isdir(a.build_i386) else None}

    started = time.time()
    base = Base(a.cache).ensure()
    prepared = time.time()
    module = load(scenario_dir)
    ctx = Context(name, scenario_dir, work, builds, base, os.path.abspath(a.cache))
    try:
        for entry in sorted(os.listdir(scenario_dir)):
            src = os.path.join(scenario_dir, entry)
            if entry != "scenario.py" and os.path.isfile(src):
                ctx.add_file(src, "/scenario/" + entry)
        if hasattr(module, "prepare"):
            module.prepare(ctx)
        result = boot(ctx)
        print(result.output, end="" if result.output.endswith("\n") else "\n")
        print("guest: %s: base ready in %.1f s, boot and scenario %.1f s, exit status %s"
              % (name, prepared - started, result.seconds, result.status))
        if result.status is None:
            tail = "\n".join(result.console.splitlines()[-40:])
            raise ScenarioFailed("the guest reported no exit status (time limit %d s); console ends:\n%s"
                                 % (ctx.time_limit, tail))
        if result.status == SKIPPED:
            raise ScenarioSkipped("run.sh skipped it")
        if result.status != 0:
            raise ScenarioFailed("the scenario ended with status %d" % result.status)
        if hasattr(module, "check"):
            module.check(ctx, result)
    except ScenarioSkipped as e:
        print("guest: %s skipped: %s" % (name, e))
        return SKIPPED
    except (ScenarioFailed, AssertionError) as e:
        print("guest: %s FAILED: %s" % (name, e))
        for h in ctx.helpers:
            print("--- host helper %s ---\n%s" % (" ".join(h.argv), h.output()))
        return 1
    finally:
        for h in ctx.helpers:
            h.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
