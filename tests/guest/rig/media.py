"""Media the Remdisk scenarios serve: an ISO 9660 image and a FAT image, each holding one file
of random bytes, made on the host with genisoimage, mkfs.vfat and mcopy."""
import os
import subprocess


def iso_image(ctx, label, data_bytes, name="cd.iso"):
    """An ISO image labelled `label` with data.bin of `data_bytes` random bytes; its path."""
    tree = ctx.path(name + "-tree")
    os.makedirs(tree)
    with open(os.path.join(tree, "data.bin"), "wb") as f:
        f.write(os.urandom(data_bytes))
    iso = ctx.path(name)
    subprocess.run(["genisoimage", "-quiet", "-V", label, "-o", iso, tree], check=True)
    return iso


def fat_image(ctx, name, size_kib, payload_bytes, label=None):
    """A FAT image of `size_kib` KiB (1440: a 1.44 MB floppy) with payload.bin of
    `payload_bytes` random bytes; its path."""
    image = ctx.path(name)
    subprocess.run(["mkfs.vfat"] + (["-n", label] if label else []) + ["-C", image, str(size_kib)], check=True,
                   stdout=subprocess.DEVNULL)
    payload = ctx.path(name + "-payload.bin")
    with open(payload, "wb") as f:
        f.write(os.urandom(payload_bytes))
    subprocess.run(["mcopy", "-i", image, payload, "::payload.bin"], check=True)
    return image
