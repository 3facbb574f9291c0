#!/usr/bin/env python3
"""lnkparse.py -- an independent reader of Windows shell link (.lnk) files,
written from the published format (MS-SHLLINK): the header, the link
flags, the target ID list or the link info, and the string data.

    lnkparse.py FILE

Prints one "key<TAB>value" line for each of: target, arguments,
description, iconPath, iconIndex, showCommand, workingDirectory, flags.
Exits 1 with a message for a file that is not a well-formed link."""
import struct
import sys

LINK_CLSID = bytes.fromhex('0114020000000000c000000000000046')
HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


class Bad(Exception):
    pass


def need(data, offset, size):
    if offset < 0 or offset + size > len(data):
        raise Bad('truncated at %d' % offset)


def c_string(data, offset, wide):
    if wide:
        end = offset
        while True:
            need(data, end, 2)
            if data[end:end + 2] == b'\0\0':
                return data[offset:end].decode('utf-16-le')
            end += 2
    end = data.find(b'\0', offset)
    if end < 0:
        raise Bad('unterminated string at %d' % offset)
    return data[offset:end].decode('cp1252', errors='replace')


def id_list_target(data, offset, size):
    """The path that the file system items of an ID list spell: the drive
    item's "C:\\" and each file entry's long name (its 0xBEEF0004 block),
    else its short name."""
    parts = []
    end = offset + size
    while offset + 2 <= end:
        (item,) = struct.unpack_from('<H', data, offset)
        if item == 0:
            break
        body = data[offset:offset + item]
        kind = body[2] & 0x70 if len(body) > 2 else 0
        if kind == 0x20 and len(body) > 3:
            parts.append(c_string(body, 3, False).rstrip('\\'))
        elif kind == 0x30 and len(body) > 14:
            wide = bool(body[2] & 0x04)
            name = c_string(body, 14, wide)
            signature = body.find(struct.pack('<I', 0xBEEF0004))
            if signature >= 4:
                start = signature - 4
                (version,) = struct.unpack_from('<H', body, start + 2)
                # Where the long name begins grows with the block's version.
                long_at = start + (0x2E if version >= 9 else 0x2A if version == 8 else
                                   0x26 if version == 7 else 0x14)
                if version >= 3 and long_at < len(body):
                    name = c_string(body, long_at, True)
            parts.append(name)
        offset += item
    return '\\'.join(parts)


def link_info_target(data, offset):
    need(data, offset, 28)
    size, header, flags, _volume, base, _network, suffix = struct.unpack_from('<7I', data, offset)
    need(data, offset, size)
    if header >= 0x24:
        need(data, offset, 36)
        base_w, suffix_w = struct.unpack_from('<2I', data, offset + 28)
        if flags & 1 and base_w:
            return c_string(data, offset + base_w, True) + c_string(data, offset + suffix_w, True)
    if flags & 1:
        return c_string(data, offset + base, False) + c_string(data, offset + suffix, False)
    return ''


def parse(data):
    need(data, 0, 0x4C)
    header, clsid, flags = struct.unpack_from('<I16sI', data, 0)
    if header != 0x4C or clsid != LINK_CLSID:
        raise Bad('not a shell link header')
    icon_index, show = struct.unpack_from('<iI', data, 0x38)
    out = {'iconIndex': icon_index, 'showCommand': show, 'flags': '0x%x' % flags, 'target': ''}
    offset = 0x4C
    if flags & HAS_ID_LIST:
        need(data, offset, 2)
        (size,) = struct.unpack_from('<H', data, offset)
        need(data, offset + 2, size)
        out['target'] = id_list_target(data, offset + 2, size)
        offset += 2 + size
    if flags & HAS_LINK_INFO:
        need(data, offset, 4)
        (size,) = struct.unpack_from('<I', data, offset)
        target = link_info_target(data, offset)
        if target:
            out['target'] = target
        offset += size
    wide = bool(flags & IS_UNICODE)
    for flag, key in ((HAS_NAME, 'description'), (HAS_RELATIVE_PATH, 'relativePath'),
                      (HAS_WORKING_DIR, 'workingDirectory'), (HAS_ARGUMENTS, 'arguments'),
                      (HAS_ICON_LOCATION, 'iconPath')):
        value = ''
        if flags & flag:
            need(data, offset, 2)
            (count,) = struct.unpack_from('<H', data, offset)
            offset += 2
            width = 2 if wide else 1
            need(data, offset, count * width)
            raw = data[offset:offset + count * width]
            value = raw.decode('utf-16-le') if wide else raw.decode('cp1252', errors='replace')
            # Wine counts the terminator as well.
            if value.endswith('\0'):
                value = value[:-1]
            offset += count * width
        out[key] = value
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: lnkparse.py FILE')
    with open(sys.argv[1], 'rb') as f:
        data = f.read()
    try:
        fields = parse(data)
    except (Bad, struct.error, UnicodeDecodeError) as e:
        sys.exit('lnkparse: %s: %s' % (sys.argv[1], e))
    for key in ('target', 'arguments', 'description', 'iconPath', 'iconIndex', 'showCommand',
                'workingDirectory', 'flags'):
        print('%s\t%s' % (key, fields[key]))


if __name__ == '__main__':
    main()
