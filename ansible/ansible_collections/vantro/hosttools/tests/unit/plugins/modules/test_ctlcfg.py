# The ctlcfg module against scripted ctlcfg answers: what it runs, in which order, with what on
# standard input and in the environment, and what it reports.
import json

import pytest

from ansible_collections.vantro.hosttools.plugins.modules import ctlcfg as module

LAN = dict(bmc_host='127.0.0.1', bmc_port=9623, bmc_user='ipmiusr', bmc_password='s3cret-pw')
SETTINGS = {'sol.enabled': True, 'lan.vlan_id': 0, 'sol.bit_rate': '115200'}

NO_DIFFERENCES = {'differences': [], 'not_supported': [], 'failures': []}
TWO_DIFFERENCES = {'differences': [{'key': 'sol.enabled', 'controller': False, 'file': True},
                                   {'key': 'sol.bit_rate', 'controller': '9600', 'file': '115200'}],
                   'not_supported': [], 'failures': []}
WRITTEN = {'results': [{'key': 'sol.enabled', 'from': False, 'to': True, 'result': 'written'},
                       {'key': 'sol.bit_rate', 'from': '9600', 'to': '115200', 'result': 'written'}],
           'written': ['sol.enabled', 'sol.bit_rate'], 'unchanged': [], 'not_supported': [],
           'failed': [], 'not_written': []}
READ_BACK = {'settings': [{'key': 'sol.enabled', 'writable': True, 'value': True},
                          {'key': 'sol.bit_rate', 'writable': True, 'value': '115200'}],
             'not_supported': [], 'failures': []}


def stdin_of(call):
    return json.loads(call['data'])


def test_lan_target_secrets_stay_out_of_argv(runs, run_module):
    runs.on(['diff'], 3, TWO_DIFFERENCES).on(['set'], 0, WRITTEN).on(['get'], 0, READ_BACK)
    failed, result = run_module(module, dict(LAN, settings=SETTINGS, cipher_suite=3, privilege='operator',
                                             kg='0123456789abcdef0123'))
    assert not failed, result
    for call in runs.calls:
        assert call['args'][1:9] == ['-H', '127.0.0.1:9623', '-U', 'ipmiusr', '-E', '-C', '3', '-L']
        assert '-K' in call['args'] and '--json' in call['args']
        assert call['env'] == {'IPMI_PASSWORD': 's3cret-pw', 'IPMI_KGKEY': '0123456789abcdef0123'}
        assert not any('s3cret' in a or '0123456789abcdef0123' in a for a in call['args'])


def test_in_band_has_no_target_options(runs, run_module):
    runs.on(['diff'], 0, NO_DIFFERENCES)
    failed, result = run_module(module, dict(settings=SETTINGS))
    assert not failed
    assert runs.commands() == [['/usr/sbin/ctlcfg', '--json', 'diff', '--json', '-']]
    assert runs.calls[0]['env'] == {}
    assert result['target'] == 'in-band'


def test_writes_only_what_differs_and_reads_it_back(runs, run_module):
    runs.on(['diff'], 3, TWO_DIFFERENCES).on(['set'], 0, WRITTEN).on(['get'], 0, READ_BACK)
    failed, result = run_module(module, dict(LAN, settings=SETTINGS), diff=True)
    assert not failed, result
    assert [c['args'][-3:] for c in runs.calls] == [['diff', '--json', '-'], ['set', '--json', '-'],
                                                    ['get', 'sol.bit_rate', 'sol.enabled']]
    assert stdin_of(runs.calls[0]) == SETTINGS
    assert stdin_of(runs.calls[1]) == {'sol.enabled': True, 'sol.bit_rate': '115200'}
    assert result['changed'] is True
    assert sorted(result['written']) == ['sol.bit_rate', 'sol.enabled']
    assert result['unchanged'] == ['lan.vlan_id']
    assert result['before'] == {'sol.enabled': False, 'sol.bit_rate': '9600'}
    assert result['after'] == {'sol.enabled': True, 'sol.bit_rate': '115200'}
    assert result['diff']['before'] == 'sol.bit_rate: "9600"\nsol.enabled: false\n'
    assert result['diff']['after'] == 'sol.bit_rate: "115200"\nsol.enabled: true\n'


def test_nothing_differs_nothing_written(runs, run_module):
    runs.on(['diff'], 0, NO_DIFFERENCES)
    failed, result = run_module(module, dict(LAN, settings=SETTINGS), diff=True)
    assert not failed
    assert len(runs.calls) == 1
    assert result['changed'] is False and result['written'] == [] and 'diff' not in result
    assert result['unchanged'] == sorted(SETTINGS)


def test_check_mode_reports_and_writes_nothing(runs, run_module):
    runs.on(['diff'], 3, TWO_DIFFERENCES)
    failed, result = run_module(module, dict(LAN, settings=SETTINGS), check=True, diff=True)
    assert not failed
    assert len(runs.calls) == 1
    assert result['changed'] is True and sorted(result['written']) == ['sol.bit_rate', 'sol.enabled']
    assert 'sol.enabled: false' in result['diff']['before']


@pytest.mark.parametrize('rc, answer, message', [
    (2, {'error': {'kind': 'file', 'message': '(standard input) not used: nothing was read or written'},
         'errors': ['(standard input): unknown setting "sol.enabeld"']},
     '(standard input): unknown setting "sol.enabeld"; file error: (standard input) not used'),
    (2, {'error': {'kind': 'usage', 'message': 'sol.bit_rate: "12" is not one of 9600, 19200'}}, 'is not one of'),
    (1, {'error': {'kind': 'transport', 'message': 'no answer from 127.0.0.1:9623'}}, 'transport error: no answer'),
    (3, {'differences': [], 'failures': [{'key': 'lan.vlan_id', 'error': 'refused', 'completion_code': 0xc1}]},
     'lan.vlan_id: refused (completion code 0xc1)'),
])
def test_compare_failures_stop_before_writing(runs, run_module, rc, answer, message):
    runs.on(['diff'], rc, answer)
    failed, result = run_module(module, dict(LAN, settings=SETTINGS))
    assert failed and message in result['msg']
    assert len(runs.calls) == 1 and result['changed'] is False


def test_output_that_is_not_json_fails_with_what_ctlcfg_said(runs, run_module):
    runs.on(['diff'], 2, 'Usage: ctlcfg ...', 'ctlcfg: unknown option -H')
    failed, result = run_module(module, dict(LAN, settings=SETTINGS))
    assert failed and 'printed no JSON object' in result['msg'] and 'unknown option -H' in result['msg']


def test_a_write_that_stops_part_way_reports_what_it_wrote(runs, run_module):
    partial = dict(WRITTEN, written=['sol.enabled'], failed=['sol.bit_rate'],
                   results=[WRITTEN['results'][0], {'key': 'sol.bit_rate', 'from': '9600', 'to': '115200',
                                                    'result': 'failed', 'error': 'completion code 0xcc'}])
    runs.on(['diff'], 3, TWO_DIFFERENCES).on(['set'], 1, partial)
    failed, result = run_module(module, dict(LAN, settings=SETTINGS))
    assert failed and 'sol.bit_rate: completion code 0xcc' in result['msg']
    assert result['changed'] is True and result['written'] == ['sol.enabled']


def test_a_value_that_did_not_stick_fails(runs, run_module):
    stale = {'settings': [{'key': 'sol.enabled', 'writable': True, 'value': True},
                          {'key': 'sol.bit_rate', 'writable': True, 'value': '9600'}]}
    runs.on(['diff'], 3, TWO_DIFFERENCES).on(['set'], 0, WRITTEN).on(['get'], 0, stale)
    failed, result = run_module(module, dict(LAN, settings=SETTINGS))
    assert failed and "sol.bit_rate is '9600', not '115200'" in result['msg']


def test_secrets_always_written_hidden_and_not_read_back(runs, run_module):
    settings = {'user.3.password': 'n3w-user-pw', 'sol.enabled': True}
    written = dict(WRITTEN, written=['user.3.password'],
                   results=[{'key': 'user.3.password', 'from': None, 'to': None, 'result': 'written'}])
    runs.on(['diff'], 0, NO_DIFFERENCES).on(['set'], 0, written)
    failed, result = run_module(module, dict(LAN, settings=settings), diff=True)
    assert not failed, result
    assert stdin_of(runs.calls[1]) == {'user.3.password': 'n3w-user-pw'}
    assert not any('n3w-user-pw' in a for c in runs.calls for a in c['args'])
    assert len(runs.calls) == 2  # no read-back of a write-only key
    assert result['changed'] is True and result['unchanged'] == ['sol.enabled']
    assert result['diff']['after'] == 'user.3.password: <hidden>\n'


def test_not_supported_keys_are_reported_not_written(runs, run_module):
    answer = dict(NO_DIFFERENCES, not_supported=[{'key': 'rac.snmp.community', 'reason': 'not on this controller'}])
    runs.on(['diff'], 0, answer)
    failed, result = run_module(module, dict(LAN, settings={'rac.snmp.community': 'public', 'sol.enabled': True}))
    assert not failed
    assert result['changed'] is False and result['unchanged'] == ['sol.enabled']
    assert result['not_supported'][0]['key'] == 'rac.snmp.community'


def test_lan_needs_user_and_password(runs, run_module):
    failed, result = run_module(module, dict(bmc_host='bmc1', bmc_user='admin', settings=SETTINGS))
    assert failed and 'bmc_password is required' in result['msg'] and runs.calls == []
