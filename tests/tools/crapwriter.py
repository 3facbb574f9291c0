#!/usr/bin/env python3
"""crapwriter.py -- writes CRAP archives for the tests and benchmarks, apart
from the runtime's own writer, including damaged ones on request.

    crapwriter.py OUT [options] ENTRY...

Archive options:
  --append-to HOST       write HOST's bytes first and the archive after them
                         (OUT may be HOST itself); offsets stay absolute
  --layout 1|2           1: each record followed by its data (default);
                         2: all data first, then the records, then the end record
  --password PW          RC4 key for entries flagged E: the low 8 bits of each
                         character of PW, as the reader takes a password
  --password-hex HEX     the same, given as raw bytes

Entries, in archive order:
  --entry NAME=SRCFILE[:METHOD[:FLAGS]]
  --text NAME=TEXT       the UTF-8 bytes of TEXT as the entry's data
  --random NAME=SIZE[:SEED]  SIZE pseudo-random bytes (seeded, reproducible)
  METHOD: stored (default), deflate, lzma; FLAGS: any of E (encrypt), C (core)
Modifiers of the entry given last:
  --method M             as METHOD above
  --flags F              as FLAGS above
  --mtime SECONDS        modification time (default: the source's, or
                         1700000000 for --text and --random)
  --level N              deflate level 0-9 (default 6)
  --lzma-props LC,LP,PB,DICT   LZMA parameters (default 3,0,2,1048576)
  --method-letter C      the method byte written, whatever the data is
  --name-hex HEX         the name field's bytes, given as hex

Damage and odd fields (applied after the archive is laid out):
  --set-field I:FIELD=TEXT  write TEXT into field FIELD of record I (0-based):
                         magic method method2 name filesize storedsize mtime
                         core encrypt dataoffset reserved
  --set-end FIELD=TEXT   the same for the end record: magic reserved layout
                         first password rest
  --bad-magic I          record I begins with "FILX" instead of "FILE"
  --first-offset TEXT    the end record's first-record offset field
  --cut-before-end N     drop the N bytes just before the end record
  --truncate N           drop the last N bytes of the file
  --second-end           append a copy of the end record
  --trailer TEXT         append the bytes of TEXT after everything

Prints one line per entry, "recordOffset dataOffset storedSize fileSize",
then "end endRecordOffset firstRecordOffset", as the archive was laid out
before any damage.

    crapwriter.py --read ARCHIVE [--password PW] [--no-data] [--lines]

reads an archive instead, as the format describes it and sharing no code
with the runtime: prints JSON with the end record ("layout", "first",
"password") and one object per entry with its record fields and, unless
--no-data, the SHA-1 of its expanded data (decrypted with PW when flagged
E). With --lines: a line "end LAYOUT FIRST PASSWORDLENGTH", then per entry
"NAME SHA1 METHOD ENCRYPTED CORE" (flags 0 or 1). Exits with 1 and a
message on a damaged archive.
"""

import os
import random
import sys
import zlib
import lzma

RECORD_SIZE = 256
NAME_WIDTH = 128

# FILE record: field -> (offset, width)
FILE_FIELDS = {
    "magic": (0, 4),
    "method": (4, 1),
    "method2": (5, 1),
    "name": (6, NAME_WIDTH),
    "filesize": (134, 12),
    "storedsize": (146, 12),
    "mtime": (158, 12),
    "core": (170, 1),
    "encrypt": (171, 1),
    "dataoffset": (172, 12),
    "reserved": (184, 72),
}

# End record: field -> (offset, width)
END_FIELDS = {
    "magic": (0, 4),
    "reserved": (4, 1),
    "layout": (5, 1),
    "first": (6, 76),
    "password": (82, 64),
    "rest": (146, 110),
}

METHODS = {
    "stored": ("stored", b"00"), "none": ("stored", b"00"), "0": ("stored", b"00"),
    "deflate": ("deflate", b"ZL"), "zlib": ("deflate", b"ZL"), "Z": ("deflate", b"ZL"),
    "lzma": ("lzma", b"LL"), "L": ("lzma", b"LL"),
}

DEFAULT_MTIME = 1700000000


class UsageError(Exception):
    pass


def Rc4(key, data):
    """RC4 keystream XOR of data, keyed directly with the key bytes."""
    if not key:
        raise UsageError("empty RC4 key")
    s = list(range(256))
    j = 0
    for n in range(256):
        j = (j + s[n] + key[n % len(key)]) & 0xFF
        s[n], s[j] = s[j], s[n]
    out = bytearray(data)
    i = j = 0
    for k in range(len(out)):
        i = (i + 1) & 0xFF
        si = s[i]
        j = (j + si) & 0xFF
        sj = s[j]
        s[i] = sj
        s[j] = si
        out[k] ^= s[(si + sj) & 0xFF]
    return bytes(out)


def Deflate(data, level):
    """A raw deflate stream: no zlib header, no Adler-32 trailer."""
    comp = zlib.compressobj(level, zlib.DEFLATED, -15)
    return comp.compress(data) + comp.flush()


def LzmaStream(data, props):
    """The properties byte, the 32-bit dictionary size and the range-coded
    data, ending with LZMA's end marker (no 64-bit size field)."""
    lc, lp, pb, dict_size = props
    filters = [{"id": lzma.FILTER_LZMA1, "lc": lc, "lp": lp, "pb": pb,
                "dict_size": dict_size}]
    alone = lzma.compress(data, format=lzma.FORMAT_ALONE, filters=filters)
    # .lzma files carry 5 header bytes (the dictionary size rounded up by
    # the encoder), then an 8-byte size, then the data.
    if alone[0] != lc + 9 * (lp + 5 * pb):
        raise UsageError("unexpected LZMA header %s" % alone[:5].hex())
    return alone[:5] + alone[13:]


class Entry:
    def __init__(self, name, data, mtime):
        self.name = name
        self.data = data
        self.mtime = mtime
        self.method = "stored"
        self.letters = b"00"
        self.methodLetter = None
        self.encrypt = False
        self.core = False
        self.level = 6
        self.lzmaProps = (3, 0, 2, 1 << 20)

    def Stored(self, key):
        if self.method == "deflate":
            body = Deflate(self.data, self.level)
        elif self.method == "lzma":
            body = LzmaStream(self.data, self.lzmaProps)
        else:
            body = self.data
        if self.encrypt:
            if key is None:
                raise UsageError("entry %r is encrypted but no password was given"
                                 % self.name)
            body = Rc4(key, body)
        return body


def PutField(record, field, value):
    """Writes value (bytes) into a field: cut to its width, zero-filled."""
    offset, width = field
    value = value[:width]
    record[offset:offset + width] = value + b"\0" * (width - len(value))


def Number(n):
    return str(n).encode("ascii")


def FileRecord(entry, stored_size, data_offset):
    record = bytearray(RECORD_SIZE)
    PutField(record, FILE_FIELDS["magic"], b"FILE")
    letters = entry.letters
    if entry.methodLetter is not None:
        letters = entry.methodLetter + letters[1:]
    record[4:6] = letters
    if len(entry.name) > NAME_WIDTH:
        raise UsageError("name longer than %d bytes: %r" % (NAME_WIDTH, entry.name))
    PutField(record, FILE_FIELDS["name"], entry.name)
    PutField(record, FILE_FIELDS["filesize"], Number(len(entry.data)))
    PutField(record, FILE_FIELDS["storedsize"], Number(stored_size))
    PutField(record, FILE_FIELDS["mtime"], Number(entry.mtime))
    PutField(record, FILE_FIELDS["core"], b"C" if entry.core else b"")
    PutField(record, FILE_FIELDS["encrypt"], b"E" if entry.encrypt else b"")
    PutField(record, FILE_FIELDS["dataoffset"], Number(data_offset))
    return record


def EndRecord(contiguous, first_offset):
    record = bytearray(RECORD_SIZE)
    PutField(record, END_FIELDS["magic"], b"CRAP")
    record[5:6] = b"2" if contiguous else b"1"
    PutField(record, END_FIELDS["first"], Number(first_offset))
    return record


def PasswordBytes(text):
    """A password as key bytes: the low 8 bits of each character (what the
    reader's crapvfs::setPassword makes of it), so that "\u00e9" is the one
    byte E9, not its UTF-8 form."""
    return bytes(ord(c) & 0xFF for c in text)


def Arg(text):
    """Command-line text as the bytes it was given as."""
    return os.fsencode(text)


def ParseMethodFlags(entry, method, flags):
    if method is not None and method != "":
        if method not in METHODS:
            raise UsageError("unknown method %r" % method)
        entry.method, entry.letters = METHODS[method]
    if flags is not None:
        for c in flags:
            if c == "E":
                entry.encrypt = True
            elif c == "C":
                entry.core = True
            else:
                raise UsageError("unknown flag %r" % c)


def SplitNameValue(text, option):
    if "=" not in text:
        raise UsageError("%s wants NAME=VALUE, got %r" % (option, text))
    name, value = text.split("=", 1)
    return name, value


def ParseEntryFile(text):
    """NAME=SRCFILE[:METHOD[:FLAGS]]; the source may hold ':' when no
    method follows it."""
    name, rest = SplitNameValue(text, "--entry")
    src, method, flags = rest, None, None
    parts = rest.rsplit(":", 2)
    if (len(parts) == 3 and (parts[1] in METHODS or parts[1] == "")
            and all(c in "EC" for c in parts[2])):
        src, method, flags = parts
    elif len(parts) >= 2 and parts[-1] in METHODS:
        src, method = rest.rsplit(":", 1)
    with open(src, "rb") as f:
        data = f.read()
    entry = Entry(Arg(name), data, int(os.stat(src).st_mtime))
    ParseMethodFlags(entry, method, flags)
    return entry


def ParseRandom(text):
    name, rest = SplitNameValue(text, "--random")
    size, _, seed = rest.partition(":")
    rng = random.Random(int(seed) if seed else 1)
    return Entry(Arg(name), rng.randbytes(int(size)), DEFAULT_MTIME)


class Options:
    def __init__(self):
        self.out = None
        self.host = None
        self.contiguous = False
        self.key = None
        self.entries = []
        self.fieldSets = []      # (record index, field name, bytes)
        self.endSets = []        # (field name, bytes)
        self.cutBeforeEnd = 0
        self.truncate = 0
        self.secondEnd = False
        self.trailer = b""


def ParseArgs(argv):
    opts = Options()
    i = 0

    def Value():
        nonlocal i
        if i + 1 >= len(argv):
            raise UsageError("%s needs a value" % argv[i])
        i += 1
        return argv[i]

    def Last(option):
        if not opts.entries:
            raise UsageError("%s must follow an entry" % option)
        return opts.entries[-1]

    while i < len(argv):
        a = argv[i]
        if a in ("-h", "--help"):
            print(__doc__)
            sys.exit(0)
        elif a == "--append-to":
            opts.host = Value()
        elif a == "--layout":
            v = Value()
            if v not in ("1", "2"):
                raise UsageError("--layout is 1 or 2")
            opts.contiguous = v == "2"
        elif a == "--password":
            opts.key = PasswordBytes(Value())
        elif a == "--password-hex":
            opts.key = bytes.fromhex(Value())
        elif a == "--entry":
            opts.entries.append(ParseEntryFile(Value()))
        elif a == "--text":
            name, text = SplitNameValue(Value(), "--text")
            opts.entries.append(Entry(Arg(name), Arg(text), DEFAULT_MTIME))
        elif a == "--random":
            opts.entries.append(ParseRandom(Value()))
        elif a == "--method":
            ParseMethodFlags(Last(a), Value(), None)
        elif a == "--flags":
            ParseMethodFlags(Last(a), None, Value())
        elif a == "--mtime":
            Last(a).mtime = int(Value())
        elif a == "--level":
            Last(a).level = int(Value())
        elif a == "--lzma-props":
            props = tuple(int(x) for x in Value().split(","))
            if len(props) != 4:
                raise UsageError("--lzma-props wants LC,LP,PB,DICT")
            Last(a).lzmaProps = props
        elif a == "--method-letter":
            letter = Arg(Value())
            if len(letter) != 1:
                raise UsageError("--method-letter wants one byte")
            Last(a).methodLetter = letter
        elif a == "--name-hex":
            Last(a).name = bytes.fromhex(Value())
        elif a == "--set-field":
            where, value = SplitNameValue(Value(), "--set-field")
            index, _, field = where.partition(":")
            if field not in FILE_FIELDS:
                raise UsageError("unknown record field %r" % field)
            opts.fieldSets.append((int(index), field, Arg(value)))
        elif a == "--set-end":
            field, value = SplitNameValue(Value(), "--set-end")
            if field not in END_FIELDS:
                raise UsageError("unknown end record field %r" % field)
            opts.endSets.append((field, Arg(value)))
        elif a == "--bad-magic":
            opts.fieldSets.append((int(Value()), "magic", b"FILX"))
        elif a == "--first-offset":
            opts.endSets.append(("first", Arg(Value())))
        elif a == "--cut-before-end":
            opts.cutBeforeEnd = int(Value())
        elif a == "--truncate":
            opts.truncate = int(Value())
        elif a == "--second-end":
            opts.secondEnd = True
        elif a == "--trailer":
            opts.trailer += Arg(Value())
        elif a.startswith("-"):
            raise UsageError("unknown option %r" % a)
        elif opts.out is None:
            opts.out = a
        else:
            raise UsageError("more than one output file: %r" % a)
        i += 1
    if opts.out is None:
        raise UsageError("no output file given")
    return opts


def Build(opts):
    """Lays out host, entries and end record. Returns the file's bytes, the
    offsets of the records (for --set-field) and the lines to print."""
    host = b""
    if opts.host is not None:
        with open(opts.host, "rb") as f:
            host = f.read()
    out = bytearray(host)
    stored = [e.Stored(opts.key) for e in opts.entries]
    record_offsets = []
    lines = []
    if opts.contiguous:
        data_offsets = []
        for body in stored:
            data_offsets.append(len(out))
            out += body
        first = len(out)
        for entry, body, data_offset in zip(opts.entries, stored, data_offsets):
            record_offsets.append(len(out))
            out += FileRecord(entry, len(body), data_offset)
    else:
        first = len(out)
        data_offsets = []
        for entry, body in zip(opts.entries, stored):
            record_offsets.append(len(out))
            data_offsets.append(len(out) + RECORD_SIZE)
            out += FileRecord(entry, len(body), len(out) + RECORD_SIZE)
            out += body
    end_offset = len(out)
    out += EndRecord(opts.contiguous, first)
    for entry, body, rec, data in zip(opts.entries, stored, record_offsets, data_offsets):
        lines.append("%d %d %d %d" % (rec, data, len(body), len(entry.data)))
    lines.append("end %d %d" % (end_offset, first))
    return out, record_offsets, end_offset, lines


def Damage(opts, out, record_offsets, end_offset):
    for index, field, value in opts.fieldSets:
        if not 0 <= index < len(record_offsets):
            raise UsageError("no record %d" % index)
        base = record_offsets[index]
        offset, width = FILE_FIELDS[field]
        chunk = bytearray(out[base:base + RECORD_SIZE])
        PutField(chunk, (offset, width), value)
        out[base:base + RECORD_SIZE] = chunk
    end = bytearray(out[end_offset:end_offset + RECORD_SIZE])
    for field, value in opts.endSets:
        PutField(end, END_FIELDS[field], value)
    out[end_offset:end_offset + RECORD_SIZE] = end
    if opts.cutBeforeEnd:
        if opts.cutBeforeEnd > end_offset:
            raise UsageError("--cut-before-end beyond the start of the file")
        del out[end_offset - opts.cutBeforeEnd:end_offset]
    if opts.secondEnd:
        out += end
    out += opts.trailer
    if opts.truncate:
        del out[max(0, len(out) - opts.truncate):]
    return out


def ReadNumber(record, field):
    """A decimal field read as atoi reads it, within the field."""
    offset, width = FILE_FIELDS[field]
    text = record[offset:offset + width].split(b"\0")[0].strip()
    digits = b""
    for i, c in enumerate(text):
        if chr(c).isdigit() or (i == 0 and chr(c) in "+-"):
            digits += bytes([c])
        else:
            break
    try:
        return int(digits)
    except ValueError:
        return 0


def Expand(method, stored, size):
    if method == "Z":
        return zlib.decompressobj(-15).decompress(stored)[:size]
    if method == "L":
        header = stored[:5] + size.to_bytes(8, "little")
        return lzma.decompress(header + stored[5:], format=lzma.FORMAT_ALONE)[:size]
    return stored


def Read(argv):
    import hashlib
    import json
    path, password, with_data, lines = None, None, True, False
    i = 0
    while i < len(argv):
        if argv[i] == "--password":
            password = argv[i + 1].encode()
            i += 1
        elif argv[i] == "--no-data":
            with_data = False
        elif argv[i] == "--lines":
            lines = True
        else:
            path = argv[i]
        i += 1
    with open(path, "rb") as f:
        f.seek(0, 2)
        size = f.tell()
        if size < RECORD_SIZE:
            raise UsageError("no end record")
        f.seek(size - RECORD_SIZE)
        end = f.read(RECORD_SIZE)
        if end[:4] != b"CRAP":
            raise UsageError("no end record")
        first_text = end[6:82]
        digits = b""
        for c in first_text:
            if not chr(c).isdigit():
                break
            digits += bytes([c])
        first = int(digits) if digits else 0
        contiguous = end[5:6] == b"2"
        f.seek(first)
        if f.read(4) != b"FILE":
            first = 0
        result = {"layout": "2" if contiguous else "1", "first": first,
                  "password": end[82:146].split(b"\0")[0].decode("latin-1"), "entries": []}
        pos = first
        while True:
            f.seek(pos)
            record = f.read(RECORD_SIZE)
            if len(record) < RECORD_SIZE:
                raise UsageError("truncated at %d" % pos)
            if record[:4] == b"CRAP":
                break
            if record[:4] != b"FILE":
                raise UsageError("bad record at %d" % pos)
            entry = {
                "name": record[6:134].split(b"\0")[0].decode("utf-8", "replace"),
                "method": chr(record[4]), "filesize": ReadNumber(record, "filesize"),
                "storedsize": ReadNumber(record, "storedsize"),
                "mtime": ReadNumber(record, "mtime"), "core": record[170:171] == b"C",
                "encrypted": record[171:172] == b"E",
                "dataoffset": ReadNumber(record, "dataoffset"),
            }
            data_pos = entry["dataoffset"] if contiguous else pos + RECORD_SIZE
            entry["position"] = data_pos
            if data_pos + entry["storedsize"] > size:
                raise UsageError("entry %s lies outside the file" % entry["name"])
            if with_data:
                f.seek(data_pos)
                stored = f.read(entry["storedsize"])
                if entry["encrypted"]:
                    stored = Rc4(password, stored)
                data = Expand(entry["method"], stored, entry["filesize"])
                if len(data) != entry["filesize"]:
                    raise UsageError("entry %s expands to %d bytes" % (entry["name"], len(data)))
                entry["sha1"] = hashlib.sha1(data).hexdigest()
            result["entries"].append(entry)
            pos = pos + RECORD_SIZE if contiguous else data_pos + entry["storedsize"]
    if lines:
        out = ["end %s %d %d" % (result["layout"], result["first"], len(result["password"]))]
        for e in result["entries"]:
            out.append("%s %s %s %d %d" % (e["name"], e.get("sha1", "-"), e["method"],
                                          e["encrypted"], e["core"]))
        sys.stdout.write("\n".join(out) + "\n")
    else:
        sys.stdout.write(json.dumps(result) + "\n")
    return 0


def main(argv):
    if argv[:1] == ["--read"]:
        try:
            return Read(argv[1:])
        except (UsageError, OSError, ValueError, zlib.error, lzma.LZMAError) as e:
            sys.stderr.write("crapwriter: %s\n" % e)
            return 1
    try:
        opts = ParseArgs(argv)
        out, record_offsets, end_offset, lines = Build(opts)
        out = Damage(opts, out, record_offsets, end_offset)
    except (UsageError, OSError, ValueError, lzma.LZMAError) as e:
        sys.stderr.write("crapwriter: %s\n" % e)
        return 2
    with open(opts.out, "wb") as f:
        f.write(out)
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
