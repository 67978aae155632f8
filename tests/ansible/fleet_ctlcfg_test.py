#!/usr/bin/python3
# A fleet of simulated controllers kept alike with vantro.hosttools.ctlcfg from this station:
# six controllers (vantro-sim's LAN side where it has one, and ipmi_sim LAN instances) and a
# seventh whose port nobody answers. --check --diff shows before/after and writes nothing; the first
# run changes the six (ipmitool reads the values back), the second none; the dead one fails alone;
# an unknown key fails before anything is written.
import json
import os
import subprocess

import socket

from fleet_support import (HERE, IPMI_PASSWORD, IPMI_USER, Playbook, Server, check, free_port, install_collection,
                           ipmi_sim, ipmitool, main, skip, write_inventory)

KG = 'fleet-kg-0123456789'  # 20 bytes
SETTINGS = {'user.3.name': 'rackadmin', 'sol.enabled': False, 'sol.bit_rate': '19200'}
FORKS = os.environ.get('VANTRO_ANSIBLE_FORKS', '8')  # one per controller; lower it to compare


def ctlcfg_speaks_lan_json(ctlcfg, port, env):
    """The ctlcfg under test has the LAN options and JSON input the modules use."""
    r = subprocess.run([ctlcfg, '-H', '127.0.0.1:%d' % port, '-U', IPMI_USER, '-E', '-C', '3', '--json', 'diff',
                        '--json', '-'], input='{}', env=dict(env, IPMI_PASSWORD=IPMI_PASSWORD),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    try:
        answer = json.loads(r.stdout)
    except ValueError:
        return False
    return r.returncode in (0, 3) and isinstance(answer, dict) and 'differences' in answer


def holds(host):
    """What ipmitool reads of the three settings on the host's controller."""
    users = ipmitool(host['bmc_port'], 'user', 'list', '1', kg=host.get('bmc_kg'))[1]
    sol = ipmitool(host['bmc_port'], 'sol', 'info', '1', kg=host.get('bmc_kg'))[1]
    # ipmitool's columns: ID in 4 characters, the name in the next 17 (empty for an unnamed user)
    name = [line[4:21].strip() for line in users.splitlines() if line.split()[:1] == ['3']]
    return dict(name=name[0] if name else '',
                enabled='Enabled                         : false' not in sol,
                rate_19200='Non-Volatile Bit Rate (kbps)    : 19.2' in sol)


WANTED = dict(name='rackadmin', enabled=False, rate_19200=True)


def outcome(results, host):
    """(changed, failed) of the host's first task."""
    first = results[host][0]
    return bool(first.get('changed')), bool(first.get('failed') or first.get('unreachable'))


def vantro_sim_lan(scratch, build):
    """vantro-sim with its LAN side (the same account as the ipmi_sim ones), or None when it has none."""
    sim = os.path.join(build, 'bin', 'vantro-sim')
    usage = subprocess.run([sim, '--help'], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    if '--lan-port' not in usage.stdout:
        return None
    server = Server([sim, '--ipmi-port', '0', '--lan-port', '0', '--lan-user', '%s:%s' % (IPMI_USER, IPMI_PASSWORD),
                     '--state', scratch.file('vantro-sim.state')], cwd=scratch.path)
    scratch.processes.append(server)
    return int(server.wait_for(r'lan port (\d+)').group(1))


def test(scratch, build, source):
    env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(build, 'lib'))
    ctlcfg = os.path.join(build, 'bin', 'ctlcfg')
    account = dict(bmc_host='127.0.0.1', bmc_user=IPMI_USER, bmc_password=IPMI_PASSWORD, bmc_cipher_suite=3)
    hosts = dict(('bmc%d' % i, dict(account, bmc_port=ipmi_sim(scratch, 'bmc%d' % i)[1])) for i in range(1, 6))
    hosts['bmc6'] = dict(account, bmc_kg=KG, bmc_port=ipmi_sim(scratch, 'bmc6', kg=KG)[1])  # one that asks for K_g
    # vantro-sim's LAN side, where it has one: a controller that supports none of these settings.
    vsim_port = vantro_sim_lan(scratch, build)
    if vsim_port:
        hosts['vsim'] = dict(account, bmc_port=vsim_port)
    print('controllers: %s' % ', '.join('%s on %d' % (h, v['bmc_port']) for h, v in sorted(hosts.items())))
    if not ctlcfg_speaks_lan_json(ctlcfg, hosts['bmc1']['bmc_port'], env):
        skip('this ctlcfg has no LAN options or JSON input yet')
    hosts['bmc7-down'] = dict(hosts['bmc1'], bmc_port=free_port(socket.SOCK_DGRAM))
    up = ['bmc%d' % i for i in range(1, 7)]
    for h in hosts.values():
        h.update(ctlcfg_path=ctlcfg, fleet_settings=SETTINGS)
    inventory = write_inventory(scratch.file('inventory.json'), 'controllers', hosts)
    book = Playbook(scratch, install_collection(scratch, source), env={'LD_LIBRARY_PATH': env['LD_LIBRARY_PATH']})
    play = os.path.join(HERE, 'playbooks', 'fleet_ctlcfg.yml')

    rc, results = book.run(play, inventory, '--check', '--diff', '-f', FORKS)
    check(rc != 0, 'the dead controller must fail the check run')
    for h in up:
        changed, failed = outcome(results, h)
        check(changed and not failed, '%s in check mode: %r' % (h, results[h][0]))
        diff = results[h][0].get('diff') or {}
        check('user.3.name: "rackadmin"' in diff.get('after', '') and 'user.3.name: ""' in diff.get('before', ''),
              '%s: no before/after in %r' % (h, diff))
        check(holds(hosts[h])['name'] == '', '%s: check mode wrote' % h)
    check(outcome(results, 'bmc7-down')[1], 'bmc7-down did not fail: %r' % results['bmc7-down'])

    # As an administrator sees it: Ansible's own screen output of the comparison.
    rc, text = book.run(play, inventory, '--check', '--diff', '--limit', 'bmc1', callback='default')
    check(rc == 0 and '-user.3.name: ""\n' in text and '+user.3.name: "rackadmin"\n' in text, 'diff on screen:\n' + text)
    print(text[text.index('TASK'):text.index('TASK', text.index('TASK') + 1)].rstrip())

    rc, results = book.run(play, inventory, '-f', FORKS)
    print('first run: the six, vsim and the dead one, forks %s: %.1f s' % (FORKS, book.seconds))
    check(rc != 0, 'the dead controller must fail the run')
    for h in up:
        check(outcome(results, h) == (True, False), '%s first run: %r' % (h, results[h]))
        check(all(not r.get('failed') for r in results[h]), '%s read back: %r' % (h, results[h]))
        check(sorted(results[h][0]['written']) == sorted(SETTINGS), '%s wrote %r' % (h, results[h][0]['written']))
        check(holds(hosts[h]) == WANTED, '%s holds %r' % (h, holds(hosts[h])))
    if vsim_port:
        check(outcome(results, 'vsim') == (False, False), 'vsim: %r' % results['vsim'])
        check(sorted(n['key'] for n in results['vsim'][0]['not_supported']) == sorted(SETTINGS),
              'vsim not supported: %r' % results['vsim'][0]['not_supported'])
    check(KG not in book.output, 'the K_g value shows in the output of the run')
    failure = results['bmc7-down'][0]
    check(failure.get('failed') and failure.get('msg'), 'bmc7-down: %r' % failure)
    print('the dead controller: %s' % failure['msg'])

    rc, results = book.run(play, inventory, '-f', FORKS, '--limit', ','.join(up))
    print('second run of the six (nothing to change), forks %s: %.1f s' % (FORKS, book.seconds))
    check(rc == 0, 'second run failed: %r' % results)
    for h in up:
        check(outcome(results, h) == (False, False), '%s second run: %r' % (h, results[h][0]))
        check(sorted(results[h][0]['unchanged']) == sorted(SETTINGS), '%s: %r' % (h, results[h][0]))

    # The info module: identity, power and a SEL entry added with ipmitool (a temperature event).
    ipmitool(hosts['bmc2']['bmc_port'], 'raw', '0x0a', '0x44', '0x00', '0x00', '0x02', '0x00', '0x00', '0x00', '0x00',
             '0x20', '0x00', '0x04', '0x01', '0x30', '0x01', '0x09', '0xff', '0xff')
    rc, results = book.run(os.path.join(HERE, 'playbooks', 'fleet_info.yml'), inventory, '--limit', 'bmc2')
    info = results['bmc2'][0]
    check(rc == 0 and not info.get('changed'), 'info: %r' % info)
    check(info['settings']['sol.bit_rate'] == '19200' and info['identity'].get('firmware_revision'), 'info: %r' % info)
    check(info['power'] in ('on', 'off') and len(info['sel']) == 1 and info['sel'][0].get('text'), 'info: %r' % info)
    print('bmc2: firmware %s, power %s, SEL: %s' % (info['identity']['firmware_revision'], info['power'],
                                                   info['sel'][0]['text']))

    # One setting changed across the six alone: the time of a fleet run that writes, without the dead one's wait.
    rc, results = book.run(play, inventory, '-f', FORKS, '--limit', ','.join(up),
                           extra_vars={'fleet_settings': dict(SETTINGS, **{'sol.bit_rate': '38400'})})
    print('a change of one setting on the six, forks %s: %.1f s' % (FORKS, book.seconds))
    for h in up:
        check(outcome(results, h) == (True, False) and results[h][0]['written'] == ['sol.bit_rate'],
              '%s changing one setting: %r' % (h, results[h][0]))

    # A user password: written on every run (it cannot be read to compare), never shown, and it works.
    password = 'Rack-pw-4711'
    for run in (1, 2):
        rc, results = book.run(play, inventory, '--diff', '--limit', 'bmc3',
                               extra_vars={'fleet_settings': dict(SETTINGS, **{'user.3.password': password})})
        t = results['bmc3'][0]
        check(rc == 0 and t.get('changed') and 'user.3.password' in t['written'], 'password run %d: %r' % (run, results['bmc3']))
        at = book.output.find(password)
        check(at < 0 and 'user.3.password: <hidden>' in t['diff']['after'],
              'password shown: %r' % book.output[max(0, at - 300):at + 100])
    check(ipmitool(hosts['bmc3']['bmc_port'], 'user', 'test', '3', '16', password)[1].strip() == 'Success',
          'the password written does not work')

    # A typing error in a key: the host fails before anything is written, the good key included.
    rc, results = book.run(play, inventory, '--limit', 'bmc1',
                           extra_vars={'fleet_settings': {'user.4.name': 'nobody', 'sol.enabeld': True}})
    check(outcome(results, 'bmc1')[1], 'an unknown key was accepted: %r' % results['bmc1'])
    print('unknown key: %s' % results['bmc1'][0]['msg'])
    users = ipmitool(hosts['bmc1']['bmc_port'], 'user', 'list', '1')[1]
    check('nobody' not in users, 'user.4.name was written before the unknown key stopped the run')


if __name__ == '__main__':
    main(test)
