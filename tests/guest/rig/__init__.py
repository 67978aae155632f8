"""The guest rig: Debian's kernel under QEMU running one scenario (see ../README.md)."""
