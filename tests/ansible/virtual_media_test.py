#!/usr/bin/python3
# vantro.hosttools.virtual_media against vantro-sim: Remdisk started as a daemon serves the image,
# which the simulated controller reads whole and checks; attaching again is no change; detaching
# ends Remdisk, which releases the drive (the simulator's session ends and passes). The certificate
# pin reaches Remdisk: the right fingerprint is accepted, a wrong one refused with Remdisk's message.
import os
import subprocess


from fleet_support import HERE, Playbook, Server, check, install_collection, main, run, write_inventory

SIM_USER, SIM_PASSWORD = 'root', 'simpass42'  # vantro-sim's default web account


def certificate(scratch):
    cert, key = scratch.file('bmc.pem'), scratch.file('bmc.key')
    run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
         '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert])
    fingerprint = run(['openssl', 'x509', '-in', cert, '-noout', '-fingerprint', '-sha256']).strip().split('=', 1)[1]
    return cert, key, fingerprint


def start_sim(scratch, build, image, cert, key):
    sim = Server([os.path.join(build, 'bin', 'vantro-sim'), '--https-port', '0', '--vm-port', '0', '--once',
                  '--finish', 'none', '--finish-when', scratch.file('checked'), '--expect-file', 'cd=' + image,
                  '--cert', cert, '--key', key, '--io-timeout', '300', '--timeout', '600'], cwd=scratch.path)
    scratch.processes.append(sim)
    return sim, int(sim.wait_for(r'https port (\d+)').group(1))


def remdisk_pids(remdisk):
    out = subprocess.run(['pgrep', '-f', '-x', '%s .*' % remdisk], stdout=subprocess.PIPE, universal_newlines=True).stdout
    return [int(p) for p in out.split()]


def test(scratch, build, source):
    image = scratch.file('installer.iso')
    with open(image, 'wb') as f:
        f.write(os.urandom(3 * 1024 * 1024 + 2048))
    cert, key, fingerprint = certificate(scratch)
    sim, port = start_sim(scratch, build, image, cert, key)
    remdisk = os.path.join(build, 'bin', 'Remdisk')
    host = dict(bmc_host='127.0.0.1', bmc_https_port=port, bmc_user=SIM_USER, bmc_password=SIM_PASSWORD,
                bmc_fingerprint=fingerprint, installer_image=image, media_state_dir=scratch.file('run'),
                media_known_controllers=scratch.file('known_controllers'),  # never the user's own file
                remdisk_path=remdisk)
    inventory = write_inventory(scratch.file('inventory.json'), 'controllers', {'bmc1': host})
    book = Playbook(scratch, install_collection(scratch, source))
    play = os.path.join(HERE, 'playbooks', 'virtual_media.yml')

    rc, results = book.run(play, inventory, extra_vars={'media_state': 'attached'})
    check(rc == 0 and results['bmc1'][0].get('changed'), 'attach: %r' % results)
    pid = results['bmc1'][0]['service']['pid']
    sim.wait_for(r'drives checked, waiting for', timeout=120)
    open(scratch.file('checked'), 'w').close()  # the session may end now, but the drive stays mapped

    rc, results = book.run(play, inventory, extra_vars={'media_state': 'attached'})
    check(rc == 0 and not results['bmc1'][0].get('changed'), 'attach again: %r' % results)
    check(results['bmc1'][0]['service']['pid'] == pid, 'attach again started another Remdisk')

    rc, results = book.run(play, inventory, '--diff', extra_vars={'media_state': 'detached'})
    check(rc == 0 and results['bmc1'][0].get('changed'), 'detach: %r' % results)
    check(results['bmc1'][0]['diff']['after'] == 'detached\n', 'detach diff: %r' % results['bmc1'][0].get('diff'))
    sim.process.wait(120)
    check(sim.process.returncode == 0, 'the controller did not see a clean session (%d):\n%s'
          % (sim.process.returncode, sim.output()))
    report = sim.wait_for(r'drive \d+ cd: (\d+) bytes read .* verify (\S+)')
    check(report.group(2) == 'ok' and int(report.group(1)) == os.path.getsize(image), 'read: ' + report.group(0))
    check(pid not in remdisk_pids(remdisk), 'Remdisk %d still runs after the detach' % pid)

    # A controller whose certificate is not the pinned one: Remdisk refuses it, the task fails with its words.
    sim, port = start_sim(scratch, build, image, cert, key)
    wrong = dict(host, bmc_https_port=port, bmc_fingerprint='00' * 32)
    inventory = write_inventory(scratch.file('inventory-wrong.json'), 'controllers', {'bmc1': wrong})
    rc, results = book.run(play, inventory, extra_vars={'media_state': 'attached'})
    failure = results['bmc1'][0]
    check(rc != 0 and failure.get('failed'), 'a wrong pin was accepted: %r' % failure)
    check('does not match REMDISK_TLS_FINGERPRINT' in failure['msg'], 'message: %s' % failure['msg'])
    print('wrong pin: %s' % failure['msg'])


if __name__ == '__main__':
    main(test)
