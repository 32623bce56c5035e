"""Reads what the package tests check in a Windows PE file (DLL or EXE): its sections, its
COFF symbol count and its version resource (VERSIONINFO).

    pe_file.py FILE --version X.Y.Z --product NAME --license LICENSE

prints the version resource and exits 1 unless it carries that file and product version
(as text and as numbers), that product name, the copyright line of LICENSE, a description,
the file's own name and the file type that goes with its extension."""

import argparse
import os
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD
VFT_APP = 1
VFT_DLL = 2


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        data = self.data
        if data[:2] != b"MZ":
            raise ValueError(f"{path}: not a PE file (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: not a PE file (no PE signature)")
        coff = pe + 4
        (_, section_count, _, _, self.symbol_count, optional_size,
         _) = struct.unpack_from("<HHIIIHH", data, coff)
        optional = coff + 20
        magic = struct.unpack_from("<H", data, optional)[0]
        # Data directories: after 96 bytes in PE32, 112 in PE32+; the resource one is third.
        directories = optional + {0x10B: 96, 0x20B: 112}[magic]
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data,
                                                                   directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(section_count):
            raw_name, virtual_size, rva, raw_size, raw_offset = struct.unpack_from(
                "<8sIIII", data, table + 40 * i)
            name = raw_name.rstrip(b"\0").decode("latin-1")
            if name.startswith("/"):  # a long name, kept in the string table
                strings = (struct.unpack_from("<I", data, coff + 8)[0] +
                           18 * self.symbol_count)
                start = strings + int(name[1:])
                name = data[start:data.index(b"\0", start)].decode("latin-1")
            self.sections.append((name, rva, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for _, start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"address {rva:#x} lies in no section")

    def section_names(self):
        return [name for name, _, _, _ in self.sections]

    def version_resource(self):
        """The raw VS_VERSIONINFO block, or None when the file has none."""
        if self.resource_rva == 0:
            return None
        base = self.offset(self.resource_rva)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                yield ident, target

        def first_leaf(target):
            # Down the first entry of each level: name or number, then language.
            while target & 0x80000000:
                target = next(entries(target & 0x7FFFFFFF))[1]
            rva, size = struct.unpack_from("<II", self.data, base + target)
            start = self.offset(rva)
            return self.data[start:start + size]

        for ident, target in entries(0):
            if ident == RT_VERSION:
                return first_leaf(target)
        return None


def parse_block(blob, at):
    """One node of a version resource: (key, value, children, end). Nodes and values start on
    4-byte boundaries of the block."""
    length, value_length, value_type = struct.unpack_from("<HHH", blob, at)
    end = at + length
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    if value_type == 1:  # text, value_length in characters
        raw = blob[position:position + 2 * value_length]
        value = raw.decode("utf-16-le").split("\0", 1)[0]
        position += 2 * value_length
    else:
        value = blob[position:position + value_length]
        position += value_length
    children = []
    position = (position + 3) & ~3
    while position < end:
        child = parse_block(blob, position)
        children.append(child)
        position = (child[3] + 3) & ~3
    return key, value, children, end


def version_info(path):
    """(fixed, strings) of FILE's version resource: fixed is the VS_FIXEDFILEINFO fields by
    name, strings the StringFileInfo values by key. None when the file has none."""
    blob = PeFile(path).version_resource()
    if blob is None:
        return None
    key, value, children, _ = parse_block(blob, 0)
    if key != "VS_VERSION_INFO" or len(value) < 52:
        raise ValueError(f"{path}: malformed version resource")
    names = ["signature", "struct_version", "file_ms", "file_ls", "product_ms", "product_ls",
             "flags_mask", "flags", "os", "type", "subtype", "date_ms", "date_ls"]
    fixed = dict(zip(names, struct.unpack_from("<13I", value)))
    strings = {}
    for child_key, _, tables, _ in children:
        if child_key == "StringFileInfo":
            for _, _, entries, _ in tables:
                for entry_key, entry_value, _, _ in entries:
                    strings[entry_key] = entry_value
    return fixed, strings


def copyright_line(license_path):
    with open(license_path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Copyright "):
                return line.strip()
    raise ValueError(f"{license_path} has no copyright line")


def version_problems(path, version, product, license_path):
    """What is wrong with FILE's version resource: a list of texts, empty when nothing."""
    info = version_info(path)
    if info is None:
        return ["no version resource"]
    fixed, strings = info
    problems = []
    numbers = [int(n) for n in version.split(".")] + [0, 0, 0]
    ms = numbers[0] << 16 | numbers[1]
    ls = numbers[2] << 16 | numbers[3]
    expected_type = VFT_DLL if path.lower().endswith(".dll") else VFT_APP
    checks = [
        ("signature", fixed["signature"], FIXED_SIGNATURE),
        ("numeric file version", (fixed["file_ms"], fixed["file_ls"]), (ms, ls)),
        ("numeric product version", (fixed["product_ms"], fixed["product_ls"]), (ms, ls)),
        ("file type", fixed["type"], expected_type),
        ("FileVersion", strings.get("FileVersion"), version),
        ("ProductVersion", strings.get("ProductVersion"), version),
        ("ProductName", strings.get("ProductName"), product),
        ("LegalCopyright", strings.get("LegalCopyright"), copyright_line(license_path)),
        ("OriginalFilename", (strings.get("OriginalFilename") or "").lower(),
         os.path.basename(path).lower()),
    ]
    for what, got, expected in checks:
        if got != expected:
            problems.append(f"{what} is {got!r}, expected {expected!r}")
    if not strings.get("FileDescription"):
        problems.append("no FileDescription")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--version", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--license", required=True)
    args = parser.parse_args()
    info = version_info(args.file)
    if info is not None:
        for key, value in sorted(info[1].items()):
            print(f"{key}: {value}")
    problems = version_problems(args.file, args.version, args.product, args.license)
    for problem in problems:
        print(f"FAILED: {args.file}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
