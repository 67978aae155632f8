# The firmware module against scripted upflash runs: the XML documents upflash prints, its exit
# statuses, and image headers made here.
import struct
import zlib

import pytest

from ansible_collections.vantro.hosttools.plugins.module_utils import upflash
from ansible_collections.vantro.hosttools.plugins.modules import firmware as module

XML = '<?xml version="1.0" encoding="UTF-8" ?>\n'


def inventory(version):
    return (XML + '<SVMInventory lang="en">\n   <Device componentID="20137" display="Vantro6">\n'
            '      <Application componentType="FRMW" version="%s" display="Vantro6" />\n'
            '   </Device>\n</SVMInventory>\n' % version)


EMPTY_INVENTORY = XML + '<SVMInventory lang="en"/>\n'


def execution(version, ok, code=0, text='Update Successful.'):
    return (XML + '<SVMExecution lang="en">\n   <Device componentID="20137" display="Vantro6">\n'
            '      <Application componentType="FRMW" version="%s" display="Vantro6">\n'
            '         <SPStatus result="%s">\n            <Message id="%d" >%s</Message>\n'
            '         </SPStatus>\n      </Application>\n   </Device>\n</SVMExecution>\n'
            % (version, 'true' if ok else 'false', code, text))


def image(tmp_path, major, minor, revision=0, crc_ok=True):
    body = bytearray(508)
    body[0:2] = b'\x01\x01'  # header version 1, image type 1 (the controller)
    body[2] = 1  # one partition
    body[4], body[5] = major, minor
    body[6:8] = struct.pack('<H', revision)
    body[20:24] = b'MRKA'
    body[32:36] = struct.pack('<I', 4096)
    crc = zlib.crc32(bytes(body)) & 0xffffffff
    path = tmp_path / 'firmimg.v6'
    path.write_bytes(struct.pack('<I', crc if crc_ok else crc ^ 1) + bytes(body) + b'\0' * 4096)
    return str(path)


def test_update_runs_fml_and_reads_the_new_version(runs, run_module, tmp_path):
    path = image(tmp_path, 1, 40, 12)
    runs.on(['-xml'], 0, inventory('1.30')).on(['-fml'], 0, execution('1.30', True)).on(['-xml'], 0, inventory('1.40'))
    failed, result = run_module(module, dict(image=path))
    assert not failed, result
    assert runs.commands()[1] == ['/usr/sbin/upflash', '-fml', '-i=' + path]
    assert runs.calls[1]['cwd'] == str(tmp_path) and runs.calls[1]['data'] == ''
    assert result['changed'] is True
    assert (result['version_before'], result['version_after']) == ('1.30', '1.40')
    assert result['image_version'] == {'version': '1.40', 'revision': 12}
    assert (result['result_code'], result['result_text']) == (0, 'Update Successful.')


def test_same_version_is_no_change(runs, run_module, tmp_path):
    path = image(tmp_path, 1, 40)
    text = upflash.result_text(66)
    runs.on(['-xml'], 0, inventory('1.40')).on(['-fml'], 66, execution('1.40', False, 66, text))
    failed, result = run_module(module, dict(image=path))
    assert not failed and result['changed'] is False
    assert (result['result_code'], result['result_text']) == (66, text)
    assert len(runs.calls) == 2


@pytest.mark.parametrize('current, major_minor, force, changed', [
    ('1.30', (1, 40), False, True), ('1.40', (1, 40), False, False), ('1.40', (1, 40), True, True),
    ('1.40', (1, 30), True, True)])
def test_check_mode_decides_from_the_versions(runs, run_module, tmp_path, current, major_minor, force, changed):
    runs.on(['-xml'], 0, inventory(current))
    failed, result = run_module(module, dict(image=image(tmp_path, *major_minor), force=force), check=True)
    assert not failed and result['changed'] is changed
    assert runs.commands() == [['/usr/sbin/upflash', '-xml']]


def test_an_older_image_without_force_fails_in_check_mode_too(runs, run_module, tmp_path):
    runs.on(['-xml'], 0, inventory('1.40'))
    failed, result = run_module(module, dict(image=image(tmp_path, 1, 30)), check=True)
    assert failed and result['result_code'] == 67 and 'older' in result['msg']


def test_a_failed_update_carries_upflashs_message(runs, run_module, tmp_path):
    text = 'Failed to access Virtual USB Device'
    runs.on(['-xml'], 0, inventory('1.30')).on(['-fml', '-f'], 43, execution('1.30', False, 43, text))
    runs.on(['-xml'], 0, inventory('1.30'))
    failed, result = run_module(module, dict(image=image(tmp_path, 1, 40), force=True, clear_private_storage=True))
    assert failed and result['msg'] == text and result['result_code'] == 43 and result['changed'] is False
    assert runs.commands()[1][-2:] == ['-f', '-c']


def test_no_controller_reports_upflashs_code(runs, run_module, tmp_path):
    runs.on(['-xml'], 27, EMPTY_INVENTORY)
    failed, result = run_module(module, dict(image=image(tmp_path, 1, 40)))
    assert failed and result['msg'].endswith('Failed to Load Library') and result['result_code'] == 27


def test_output_that_is_not_xml_fails_clearly(runs, run_module, tmp_path):
    runs.on(['-xml'], 23, '   OPTION INVALID   [-xml]\n')
    failed, result = run_module(module, dict(image=image(tmp_path, 1, 40)))
    assert failed and 'printed no XML document' in result['msg'] and 'OPTION INVALID' in result['msg']


def test_a_file_that_is_no_image_fails_before_upflash_flashes(runs, run_module, tmp_path):
    runs.on(['-xml'], 0, inventory('1.30'))
    failed, result = run_module(module, dict(image=image(tmp_path, 1, 40, crc_ok=False)))
    assert failed and 'header CRC' in result['msg'] and len(runs.calls) == 1


@pytest.mark.parametrize('rc, failed', [(0, False), (47, True)])
def test_rollback(runs, run_module, rc, failed):
    runs.on(['-xml'], 0, inventory('1.40')).on(['-b'], rc, '   FW Rollback OK\n').on(['-xml'], 0, inventory('1.30'))
    did_fail, result = run_module(module, dict(rollback=True))
    assert did_fail is failed
    assert runs.commands()[1] == ['/usr/sbin/upflash', '-b']
    assert result['result_code'] == rc and result['result_text'] == upflash.result_text(rc)
    assert result['version_after'] == '1.30'


def test_rollback_in_check_mode_runs_nothing_but_the_inventory(runs, run_module):
    runs.on(['-xml'], 0, inventory('1.40'))
    failed, result = run_module(module, dict(rollback=True), check=True)
    assert not failed and result['changed'] is True and len(runs.calls) == 1


def test_execution_document_without_a_device():
    doc = (XML + '<SVMExecution lang="en">\n   <SPStatus result="false">\n'
           '      <Message id="10" >Device Not Found</Message>\n   </SPStatus>\n</SVMExecution>\n')
    assert upflash.execution_result(doc) == dict(success=False, code=10, message='Device Not Found',
                                                 version_before=None)


def test_a_version_that_cannot_be_read_after_the_update_keeps_the_updates_result(runs, run_module, tmp_path):
    runs.on(['-xml'], 0, inventory('1.30')).on(['-fml'], 0, execution('1.30', True)).on(['-xml'], 29, EMPTY_INVENTORY)
    failed, result = run_module(module, dict(image=image(tmp_path, 1, 40)))
    assert failed and result['changed'] is True and result['result_code'] == 0
    assert result['msg'] == "after the update: upflash could not read the controller's firmware version: XML inventory failed"
