#!/usr/bin/env python3
"""Independent look at a ZIP archive for the tests, through Python's zipfile.

  zip_inspect.py test ARCHIVE ENCODING          testzip(): exit 0 when every CRC holds
  zip_inspect.py list ARCHIVE ENCODING          one line per entry, then an END line
  zip_inspect.py extract ARCHIVE DEST ENCODING  extracts everything into DEST
  zip_inspect.py compare ARCHIVE ROOT ENCODING  every entry against ROOT/name by size and CRC

ENCODING is the names' code page for entries without the UTF-8 flag
(Python's metadata_encoding), e.g. cp932.

A "list" line holds, tab-separated: name, method, CRC, compressed size,
uncompressed size, external attributes, flags, version made by, version
needed, local header offset -- all from the central directory with zip64
applied -- then from the local header at that offset: version needed,
flags, method, CRC, 32-bit compressed and uncompressed size fields, and the
extra field in hex. The END line gives the end record's entry count, whether
a zip64 end record precedes it, and the number of entries read.
"""
import os
import struct
import sys
import zipfile
import zlib


def open_archive(path, encoding):
    return zipfile.ZipFile(path, metadata_encoding=encoding)


def local_header(f, offset, name_length):
    f.seek(offset)
    fixed = f.read(30)
    (signature, version, flags, method, _time, _date, crc, csize, usize, nlen,
     xlen) = struct.unpack("<IHHHHHIIIHH", fixed)
    if signature != 0x04034B50 or nlen != name_length:
        raise SystemExit(f"bad local header at {offset}")
    f.seek(nlen, 1)
    extra = f.read(xlen)
    return version, flags, method, crc, csize, usize, nlen, extra.hex()


def end_record(archive):
    with open(archive, "rb") as f:
        f.seek(0, 2)
        size = f.tell()
        f.seek(max(0, size - 22))
        end = f.read(22)
        (signature, _disk, _cd_disk, _this, total, _size, _offset,
         _comment) = struct.unpack("<IHHHHIIH", end)
        if signature != 0x06054B50:
            raise SystemExit("no end record at the end of the archive")
        zip64 = False
        if size >= 42:
            f.seek(size - 42)
            zip64 = struct.unpack("<I", f.read(4))[0] == 0x07064B50
    return total, zip64


def list_entries(archive, encoding):
    with open_archive(archive, encoding) as z, open(archive, "rb") as raw:
        infos = z.infolist()
        for i in infos:
            raw_name_length = len(i.orig_filename.encode(
                "utf-8" if i.flag_bits & 0x800 else encoding))
            lh = local_header(raw, i.header_offset, raw_name_length)
            stamp = "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time
            fields = [i.filename, i.compress_type, i.CRC, i.compress_size, i.file_size,
                      i.external_attr, i.flag_bits, i.create_version, i.extract_version,
                      i.header_offset, stamp, *lh]
            print("\t".join(str(f) for f in fields))
    total, zip64 = end_record(archive)
    print(f"END\t{total}\t{int(zip64)}\t{len(infos)}")


def file_crc(path):
    crc = 0
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            crc = zlib.crc32(chunk, crc)
    return crc


def compare(archive, root, encoding):
    bad = 0
    with open_archive(archive, encoding) as z:
        for i in z.infolist():
            path = os.path.join(root, i.filename)
            if i.is_dir():
                ok = os.path.isdir(path)
            else:
                ok = (os.path.isfile(path) and os.path.getsize(path) == i.file_size
                      and file_crc(path) == i.CRC)
            if not ok:
                print(f"differs: {i.filename}")
                bad += 1
    return 1 if bad else 0


def main(argv):
    command = argv[1]
    if command == "test":
        with open_archive(argv[2], argv[3]) as z:
            broken = z.testzip()
        if broken is not None:
            print(f"bad entry: {broken}")
            return 1
        return 0
    if command == "list":
        list_entries(argv[2], argv[3])
        return 0
    if command == "extract":
        with open_archive(argv[2], argv[4]) as z:
            z.extractall(argv[3])
        return 0
    if command == "compare":
        return compare(argv[2], argv[3], argv[4])
    raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
