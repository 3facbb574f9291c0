#!/usr/bin/env python3
"""sparsearchive.py -- writes an archive whose one member is larger than
4 GiB (CRAP) or 2 GiB (ZIP, whose sizes are 32-bit), as a sparse file: only
the records and the member's last bytes take disk space.

    sparsearchive.py crap|zip OUT
    sparsearchive.py --check DIR     exit 0 when DIR can hold such a file

The member "big.bin" holds zeros and ends with the 8 bytes "BIG-TAIL"; it is
stored, so that any byte of it can be reached by seeking.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crapwriter  # noqa: E402

TAIL = b"BIG-TAIL"
CRAP_SIZE = (9 << 29) + len(TAIL)  # 4.5 GiB and the tail
ZIP_SIZE = (3 << 30) + len(TAIL)   # 3 GiB and the tail: above 2^31, within 32 bits


def WriteSparse(path, pieces, size):
    """Writes (offset, bytes) pieces into a file of the given size, leaving
    holes everywhere else."""
    with open(path, "wb") as out:
        out.truncate(size)
        for offset, data in pieces:
            out.seek(offset)
            out.write(data)


def Crap(path):
    entry = crapwriter.Entry(b"big.bin", b"", crapwriter.DEFAULT_MTIME)
    record = crapwriter.FileRecord(entry, CRAP_SIZE, 0)
    for field in ("filesize", "storedsize"):
        crapwriter.PutField(record, crapwriter.FILE_FIELDS[field], crapwriter.Number(CRAP_SIZE))
    data = crapwriter.RECORD_SIZE
    end = crapwriter.EndRecord(False, 0)
    WriteSparse(path, [(0, bytes(record)), (data + CRAP_SIZE - len(TAIL), TAIL),
                       (data + CRAP_SIZE, bytes(end))], data + CRAP_SIZE + len(end))


def Zip(path):
    name = b"big.bin"
    # The CRC of the member: zeros, then the tail, computed in blocks.
    crc = 0
    block = bytes(1 << 24)
    left = ZIP_SIZE - len(TAIL)
    while left:
        step = min(left, len(block))
        crc = zlib.crc32(block[:step], crc)
        left -= step
    crc = zlib.crc32(TAIL, crc)
    dos_time, dos_date = 0, (44 << 9) | (1 << 5) | 1  # 2024-01-01 00:00
    local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, dos_time, dos_date, crc,
                        ZIP_SIZE, ZIP_SIZE, len(name), 0) + name
    data = len(local)
    directory = data + ZIP_SIZE
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, dos_time, dos_date,
                          crc, ZIP_SIZE, ZIP_SIZE, len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(central), directory, 0)
    WriteSparse(path, [(0, local), (directory - len(TAIL), TAIL), (directory, central + end)],
                directory + len(central) + len(end))


def Check(directory):
    """Whether a 5 GiB sparse file fits: created, sized, and taking almost no
    blocks."""
    path = os.path.join(directory, "sparse-check.bin")
    try:
        WriteSparse(path, [((5 << 30) - 1, b"x")], 5 << 30)
        info = os.stat(path)
        return info.st_size == 5 << 30 and info.st_blocks * 512 < (64 << 20)
    except OSError:
        return False
    finally:
        try:
            os.remove(path)
        except OSError:
            pass


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        return 0 if Check(argv[2]) else 1
    if len(argv) == 3 and argv[1] in ("crap", "zip"):
        (Crap if argv[1] == "crap" else Zip)(argv[2])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
