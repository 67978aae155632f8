# upflash's update, rollback and whole update failure table against vantro-sim in the guest:
# the simulator presents its virtual USB device as a FAT loop device, upflash finds it with
# the real "/sbin/fdisk -l" and "df -Th" among the guest's disks (an IDE disk with a
# partition, the CD-ROM and floppy drives), and the guest kernel mounts it (by the simulated
# host's automounter where a row says so, by upflash otherwise). The rows are upflash's own
# test program, which skips these on a kernel without FAT; this scenario runs the 64-bit build,
# upflash_update_i386 the 32-bit one (two boots that CTest can run side by side).
import subprocess

PROGRAMS = ["bin/upflash", "bin/vantro-sim", "bin/upflash_tests",
            "lib/libhstbas32.so", "lib/libhstipm32.so", "lib/libhstapi32.so"]


def prepare(ctx, bits="64"):
    ctx.time_limit = 400
    ctx.project(PROGRAMS, bits=(bits,))
    ctx.add_text("/scenario/build", "%s\n" % ctx.builds[bits])
    disk = ctx.path("disk.img")
    with open(disk, "wb") as f:
        f.truncate(32 * 1024 * 1024)
    subprocess.run(["/sbin/sfdisk", "-q", disk], input=b"2048,,c\n", check=True)
    ctx.qemu("-drive", "file=%s,if=ide,format=raw,index=0" % disk)
