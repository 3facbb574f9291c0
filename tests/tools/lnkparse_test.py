#!/usr/bin/env python3
"""lnkparse_test.py -- checks lnkparse.py on shell links packed here field by
field from MS-SHLLINK: link info in both string forms, an ID list of file
system items, ANSI and Unicode string data, and damaged files."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CLSID = bytes.fromhex('0114020000000000c000000000000046')


def header(flags, icon=0, show=1):
    return (struct.pack('<I16sII', 0x4C, CLSID, flags, 0x20) + b'\0' * 24 +
            struct.pack('<IiIH', 0, icon, show, 0) + b'\0' * 10)


def strings(values, wide):
    out = b''
    for value in values:
        raw = value.encode('utf-16-le' if wide else 'cp1252')
        out += struct.pack('<H', len(value)) + raw
    return out


def link_info_unicode(base, suffix=''):
    # Header of 0x24 bytes with the Unicode offsets; ANSI copies as well.
    ansi_base = base.encode('cp1252', errors='replace') + b'\0'
    ansi_suffix = suffix.encode('cp1252', errors='replace') + b'\0'
    wide_base = base.encode('utf-16-le') + b'\0\0'
    wide_suffix = suffix.encode('utf-16-le') + b'\0\0'
    volume = struct.pack('<IIII', 16, 3, 0, 16)
    at = 0x24
    volume_at, at = at, at + len(volume)
    base_at, at = at, at + len(ansi_base)
    suffix_at, at = at, at + len(ansi_suffix)
    wide_base_at, at = at, at + len(wide_base)
    wide_suffix_at, at = at, at + len(wide_suffix)
    head = struct.pack('<9I', at, 0x24, 1, volume_at, base_at, 0, suffix_at, wide_base_at, wide_suffix_at)
    return head + volume + ansi_base + ansi_suffix + wide_base + wide_suffix


def file_item(short, long_name, version, directory):
    # The long name begins at 0x2E, 0x2A, 0x26 or 0x14 from the block's start.
    ext_fields = {9: 38, 8: 34, 7: 30, 3: 12}[version]
    ext = struct.pack('<HI', version, 0xBEEF0004) + b'\0' * ext_fields
    ext += long_name.encode('utf-16-le') + b'\0\0' + struct.pack('<H', 0)
    ext = struct.pack('<H', len(ext) + 2) + ext
    name = short.encode('ascii') + b'\0'
    if len(name) % 2:
        name += b'\0'
    body = struct.pack('<BBIIH', 0x31 if directory else 0x32, 0, 0, 0, 0) + name + ext
    return struct.pack('<H', len(body) + 2) + body


def id_list():
    root = struct.pack('<HBB16s', 20, 0x1F, 0x50, bytes(16))
    drive = struct.pack('<HB', 25, 0x2F) + b'C:\\' + b'\0' * 19
    items = root + drive + file_item('PROGRA~1', 'Program Files', 9, True) + \
        file_item('MYAPP~1.EXE', 'My App.exe', 3, False) + b'\0\0'
    return struct.pack('<H', len(items)) + items


class LnkParse(unittest.TestCase):
    def parse(self, data):
        with tempfile.NamedTemporaryFile(suffix='.lnk', delete=False) as f:
            f.write(data)
        try:
            run = subprocess.run([sys.executable, os.path.join(HERE, 'lnkparse.py'), f.name],
                                 capture_output=True, text=True, encoding='utf-8')
        finally:
            os.unlink(f.name)
        if run.returncode != 0:
            return run.returncode, run.stderr
        return 0, dict(line.split('\t', 1) for line in run.stdout.splitlines())

    def test_link_info_and_unicode_strings(self):
        data = header(0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x80, icon=-3, show=7) + \
            link_info_unicode('C:\\Appé\\', 'run λ.exe') + \
            strings(['Runs it', 'C:\\Appé', '-x "a b"', 'C:\\icons\\app.ico'], True)
        code, fields = self.parse(data)
        self.assertEqual(code, 0, fields)
        self.assertEqual(fields['target'], 'C:\\Appé\\run λ.exe')
        self.assertEqual(fields['description'], 'Runs it')
        self.assertEqual(fields['workingDirectory'], 'C:\\Appé')
        self.assertEqual(fields['arguments'], '-x "a b"')
        self.assertEqual(fields['iconPath'], 'C:\\icons\\app.ico')
        self.assertEqual((fields['iconIndex'], fields['showCommand']), ('-3', '7'))

    def test_id_list_and_ansi_strings(self):
        data = header(0x1 | 0x20) + id_list() + strings(['/q'], False)
        code, fields = self.parse(data)
        self.assertEqual(code, 0, fields)
        self.assertEqual(fields['target'], 'C:\\Program Files\\My App.exe')
        self.assertEqual((fields['arguments'], fields['description']), ('/q', ''))

    def test_damaged_files_are_refused(self):
        good = header(0x4 | 0x80) + strings(['text'], True)
        for data in (good[:-3], good[:40], b'M' + good[1:], b''):
            code, message = self.parse(data)
            self.assertEqual(code, 1)
            self.assertIn('lnkparse:', message)


if __name__ == '__main__':
    unittest.main()
