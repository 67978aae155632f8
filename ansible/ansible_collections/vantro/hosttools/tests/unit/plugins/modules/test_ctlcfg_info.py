# The info module: which gets it runs and how it shapes identity, power and the event log.
from ansible_collections.vantro.hosttools.plugins.modules import ctlcfg_info as module

LAN = dict(bmc_host='bmc7.example', bmc_port=623, bmc_user='admin', bmc_password='pw-info')
SOL = {'settings': [{'key': 'sol.enabled', 'writable': True, 'value': True},
                    {'key': 'user.2.password', 'writable': True, 'hidden': True}],
       'not_supported': [{'key': 'sol.retry_count', 'reason': 'not here'}], 'failures': []}
IDENTITY = {'settings': [{'key': 'mc.firmware_revision', 'writable': False, 'value': '1.30'},
                         {'key': 'mc.manufacturer_id', 'writable': False, 'value': 674},
                         {'key': 'chassis.power', 'writable': False, 'value': 'on'}],
            'not_supported': [], 'failures': []}


def test_sections_identity_power_and_sel(runs, run_module):
    sel = {'count': 1, 'entries': [{'id': 1, 'date': '2026-12-13 10:00:00', 'severity': 'critical',
                                    'text': 'Temperature upper critical going high'}]}
    runs.on(['get', 'sol'], 0, SOL).on(['get', 'mc', 'chassis.power'], 0, IDENTITY).on(['sel', 'list'], 0, sel)
    failed, result = run_module(module, dict(LAN, sections=['sol'], sel=True))
    assert not failed, result
    assert result['settings'] == {'sol.enabled': True}  # the hidden password is left out
    assert result['not_supported'][0]['key'] == 'sol.retry_count'
    assert result['identity'] == {'firmware_revision': '1.30', 'manufacturer_id': 674}
    assert result['power'] == 'on' and result['sel'] == sel['entries'] and result['changed'] is False
    assert all(c['env'] == {'IPMI_PASSWORD': 'pw-info'} for c in runs.calls)


def test_everything_in_one_get(runs, run_module):
    everything = dict(IDENTITY, settings=IDENTITY['settings'] + SOL['settings'])
    runs.on(['get'], 0, everything)
    failed, result = run_module(module, dict(LAN), check=True)
    assert not failed
    assert [c['args'][-1] for c in runs.calls] == ['get']
    assert result['power'] == 'on' and 'sel' not in result


def test_a_controller_that_does_not_answer_fails_with_ctlcfgs_message(runs, run_module):
    runs.on(['get'], 1, {'error': {'kind': 'transport', 'message': 'bmc7.example:623: no answer'}})
    failed, result = run_module(module, dict(LAN))
    assert failed and result['msg'] == 'transport error: bmc7.example:623: no answer'
