# upflash_update with the 32-bit build (same run.sh, same disks).
import importlib.util
import os

_here = os.path.dirname(os.path.abspath(__file__))
_found = importlib.util.spec_from_file_location("upflash_update", os.path.join(_here, "..", "upflash_update", "scenario.py"))
_64 = importlib.util.module_from_spec(_found)
_found.loader.exec_module(_64)


def prepare(ctx):
    if not ctx.builds.get("32"):
        ctx.skip("no 32-bit build given (--build-i386)")
    _64.prepare(ctx, bits="32")
    ctx.add_file(os.path.join(_here, "..", "upflash_update", "run.sh"), "/scenario/run.sh")
