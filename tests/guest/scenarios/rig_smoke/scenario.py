# The rig itself: the guest's drivers are there, its programs run, the host answers.
def prepare(ctx):
    ctx.time_limit = 60
    ctx.project(["bin/Remdisk"])
