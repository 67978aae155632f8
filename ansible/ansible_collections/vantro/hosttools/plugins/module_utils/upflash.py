# -*- coding: utf-8 -*-
# Copyright 2026 Vantro host tools maintainers
"""upflash's structured outputs for the firmware module: its XML documents, its result codes, the
image header. upflash's console text is never parsed; only these are read.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import struct
import zlib
from xml.etree import ElementTree

# upflash's result codes with upflash's own texts (upflash(8), EXIT STATUS), for the runs that give
# no XML (rollback): the exit status is the result code.
RESULT_TEXTS = {
    0: 'Success',
    1: 'Failed',
    2: 'File Not Found',
    3: 'Out of Memory',
    4: 'Error in File',
    9: 'Bad Data',
    10: 'Device Not Found',
    23: 'Option error',
    24: 'Platform Not Supported',
    27: 'Failed to Load Library',
    29: 'XML inventory failed',
    32: 'Firmware update already in progress',
    33: 'Insufficient memory',
    34: 'vMedia attachment failed',
    35: 'vMedia detachment failed',
    36: 'Invalid image signature detected',
    37: 'Failed to update to standby image',
    38: 'Firmware update not initiated',
    39: 'Internal Vantro firmware update error',
    41: 'Failed to get firmware update status',
    42: 'Failed to cancel firmware update process',
    43: 'Failed to access Virtual USB Device',
    44: 'Failed to start firmware update phase 1',
    45: 'Failed to start firmware update phase 2',
    46: 'Failed to get firmware version',
    47: 'Failed to rollback firmware image',
    49: 'Failed to do Vantro reset',
    50: 'Failed to set firmware image status',
    51: 'Failed to Begin Maser Session',
    52: 'Failed to End Maser Serssion',
    61: 'Failed to open input file',
    66: 'Stop firmware update process : Image file has the same version as current firmware',
    67: 'Stop firmware update process : Image file is older than current firmware',
    68: 'Stop firmware downgrade process : Image file is newer than current firmware',
}

SAME_VERSION = 66
IMAGE_OLDER = 67

HEADER_SIZE = 512
HEADER_VERSION = 1
IMAGE_TYPE_CONTROLLER = 1


class UpflashOutputError(Exception):
    """upflash printed something that is not the document asked for."""


def result_text(code):
    return RESULT_TEXTS.get(code, 'upflash result code %d' % code)


def _document(text, root_tag):
    text = (text or '').strip()
    start = text.find('<?xml')
    if start < 0:
        raise UpflashOutputError('upflash printed no XML document')
    try:
        root = ElementTree.fromstring(text[start:].encode('utf-8'))
    except ElementTree.ParseError as e:
        raise UpflashOutputError('upflash printed malformed XML: %s' % e)
    if root.tag != root_tag:
        raise UpflashOutputError('upflash printed <%s>, not <%s>' % (root.tag, root_tag))
    return root


def inventory_version(text):
    """The controller's firmware version ("major.minor") from `upflash -xml`, or None when the
    inventory is empty (upflash could not reach the controller)."""
    root = _document(text, 'SVMInventory')
    for application in root.iter('Application'):
        if application.get('componentType') == 'FRMW':
            return application.get('version')
    return None


def execution_result(text):
    """From `upflash -fml`: dict(success, code, message, version_before)."""
    root = _document(text, 'SVMExecution')
    status, version = None, None
    application = root.find('Device/Application')
    if application is not None:
        version = application.get('version')
        status = application.find('SPStatus')
    else:
        status = root.find('SPStatus')
    if status is None:
        raise UpflashOutputError('upflash printed <SVMExecution> without a status')
    message = status.find('Message')
    code = int(message.get('id')) if message is not None and message.get('id', '').strip().isdigit() else None
    return dict(success=status.get('result') == 'true', code=code,
                message=(message.text or '').strip() if message is not None else '',
                version_before=version)


class ImageHeader(object):
    """The version fields of a firmware image's 512-byte header (integers little-endian)."""

    def __init__(self, data):
        if len(data) < HEADER_SIZE:
            raise ValueError('shorter than a firmware image header (%d bytes)' % len(data))
        stored_crc = struct.unpack('<I', data[0:4])[0]
        if stored_crc != zlib.crc32(data[4:HEADER_SIZE]) & 0xffffffff:
            raise ValueError('its header CRC does not match: not a firmware image')
        header_version, image_type = data[4], data[5]
        if header_version != HEADER_VERSION or image_type != IMAGE_TYPE_CONTROLLER:
            raise ValueError('header version %d, image type %d: not a controller firmware image'
                             % (header_version, image_type))
        self.major, self.minor = data[8], data[9]
        self.revision = struct.unpack('<H', data[10:12])[0]

    @property
    def version(self):
        return '%u.%u' % (self.major, self.minor)

    @classmethod
    def read(cls, path):
        with open(path, 'rb') as f:
            return cls(bytearray(f.read(HEADER_SIZE)))


def version_tuple(text):
    """ "1.30" -> (1, 30); None for anything else."""
    try:
        major, minor = text.split('.')
        return int(major), int(minor)
    except (AttributeError, ValueError):
        return None
