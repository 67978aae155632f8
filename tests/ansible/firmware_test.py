#!/usr/bin/python3
# vantro.hosttools.firmware through the real upflash on this machine against vantro-sim (the host
# libraries' stand-ins reach it): the version read, the same version left alone, check mode, an
# update that fails for want of the virtual USB device (this kernel has no FAT) with upflash's own
# message, and a real rollback. The successful update needs the guest's kernel: its recorded outputs
# (tests/ansible/fixtures/upflash_update) are replayed through a stand-in upflash.
import os
import struct
import zlib

from fleet_support import HERE, Playbook, Server, check, install_collection, main, write_inventory

FIXTURES = os.path.join(HERE, 'fixtures')
CONFIG = 'FwUpdateWaitingTime=20\nVantroRebootWaitingTime=8\nUSBDeviceSearchingTime=2\n'


def write_image(path, major, minor, revision, size=1500000):
    """A firmware image: a valid 512-byte header (CRC-32 over bytes 4..511), then filler."""
    body = bytearray(508)
    body[0], body[1], body[2] = 1, 1, 1  # header version, image type (the controller), one partition
    body[4], body[5] = major, minor
    body[6:8] = struct.pack('<H', revision)
    body[20:24] = b'MRKA'
    body[32:36] = struct.pack('<I', size - 512)
    with open(path, 'wb') as f:
        f.write(struct.pack('<I', zlib.crc32(bytes(body)) & 0xffffffff) + bytes(body))
        f.write(b'\xa5' * (size - 512))


def task(results):
    return results['server1'][0]


def live(scratch, build, book):
    folder = scratch.file('site')
    os.makedirs(folder)
    with open(os.path.join(folder, 'upflash.cfg'), 'w') as f:
        f.write(CONFIG)
    os.chmod(os.path.join(folder, 'upflash.cfg'), 0o644)
    sim = Server([os.path.join(build, 'bin', 'vantro-sim'), '--ipmi-port', '0', '--state', scratch.file('state.txt'),
                  '--fw-current=1.40.12', '--fw-standby=1.30.9', '--fw-flash-seconds=1', '--fw-reboot-seconds=1'],
                 cwd=scratch.path)
    scratch.processes.append(sim)
    port = int(sim.wait_for(r'ipmi port (\d+)').group(1))
    same, newer = os.path.join(folder, 'same.v6'), os.path.join(folder, 'newer.v6')
    write_image(same, 1, 40, 12)
    write_image(newer, 1, 50, 3)
    env = {'LD_LIBRARY_PATH': os.path.join(build, 'lib'), 'VANTRO_BMC': '127.0.0.1:%d' % port,
           'VANTRO_BMC_TIMEOUT_MS': '3000', 'VANTRO_HOST_SYSTEM_ID': '0x0100'}
    host = dict(upflash_environment=env, upflash_folder=folder, upflash_path=os.path.join(build, 'bin', 'upflash'))
    inventory = write_inventory(scratch.file('inventory.json'), 'servers', {'server1': host})
    play = os.path.join(HERE, 'playbooks', 'firmware.yml')

    rc, results = book.run(play, inventory, extra_vars={'firmware_image': same})
    t = task(results)
    check(rc == 0 and not t.get('changed'), 'same version: %r' % t)
    check((t['version_before'], t['result_code']) == ('1.40', 66), 'same version: %r' % t)
    check(t['image_version'] == {'version': '1.40', 'revision': 12}, 'image version: %r' % t['image_version'])

    rc, results = book.run(play, inventory, '--check', extra_vars={'firmware_image': newer})
    t = task(results)
    check(rc == 0 and t.get('changed') and t['result_code'] is None, 'check mode: %r' % t)

    # The update starts (phase 1) but no virtual USB device can be used here: upflash's own failure.
    rc, results = book.run(play, inventory, extra_vars={'firmware_image': newer})
    t = task(results)
    check(rc != 0 and t.get('failed'), 'update without a USB device: %r' % t)
    check(t['result_code'] == 43 and t['msg'] == 'Failed to access Virtual USB Device', 'failure: %r' % t)
    check(t['version_after'] == '1.40', 'the failed update changed the version: %r' % t)
    print('failed update: %s (%d)' % (t['msg'], t['result_code']))

    rc, results = book.run(play, inventory, extra_vars={'firmware_rollback': True})
    t = task(results)
    check(rc == 0 and t.get('changed') and t['result_code'] == 0, 'rollback: %r' % t)
    check((t['version_before'], t['version_after']) == ('1.40', '1.30'), 'rollback versions: %r' % t)


def replay(scratch, book, recording, extra_vars):
    """One task against a stand-in upflash that answers from the guest's recording of real runs."""
    host = dict(upflash_environment={'UPFLASH_RECORDING': os.path.join(FIXTURES, recording),
                                     'UPFLASH_REPLAY_STATE': scratch.file(recording + '.replayed')},
                upflash_folder=scratch.path, upflash_path=os.path.join(HERE, 'upflash_replay.py'))
    inventory = write_inventory(scratch.file('inventory-%s.json' % recording), 'servers', {'server1': host})
    rc, results = book.run(os.path.join(HERE, 'playbooks', 'firmware.yml'), inventory, extra_vars=extra_vars)
    return rc, task(results)


def replayed(scratch, book):
    image = scratch.file('recorded.v6')
    write_image(image, 1, 50, 3)  # the image the guest flashed
    rc, t = replay(scratch, book, 'upflash_update', {'firmware_image': image})
    check(rc == 0 and t.get('changed'), 'recorded update: %r' % t)
    check((t['version_before'], t['version_after'], t['result_code'], t['result_text'])
          == ('1.40', '1.50', 0, 'Update Successful.'), 'recorded update: %r' % t)
    rc, t = replay(scratch, book, 'upflash_rollback', {'firmware_rollback': True})
    check(rc == 0 and t.get('changed'), 'recorded rollback: %r' % t)
    check((t['version_before'], t['version_after'], t['result_code'], t['result_text'])
          == ('1.50', '1.40', 0, 'Success'), 'recorded rollback: %r' % t)
    check('Firmware rollback successfully.' in t['stdout'], 'rollback output not passed on: %r' % t)


def test(scratch, build, source):
    book = Playbook(scratch, install_collection(scratch, source))
    live(scratch, build, book)
    replayed(scratch, book)


if __name__ == '__main__':
    main(test)
