#!/usr/bin/env python3
"""Reads the resources and the imports back out of a built extsweep.exe and checks them: the
version resource's numbers and texts, the one 32x32 16-colour icon, the manifest, and that the
program needs no DLL beyond the system's own. Usage: check_exe.py path/to/extsweep.exe"""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "ntdll.dll", "user32.dll",
               "advapi32.dll"}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


class Image:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise SystemExit("not a PE file")
        sections, optional_size = struct.unpack_from("<2xH12xH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(16)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            size, address, raw_size, raw = struct.unpack_from("<8xIIII", data, table + 40 * i)
            self.sections.append((address, max(size, raw_size), raw))

    def offset(self, rva):
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise SystemExit("address %#x lies in no section" % rva)

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imports(self):
        rva, _ = self.directories[1]
        names, at = [], self.offset(rva)
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, at)
            if not any(descriptor):
                return names
            names.append(self.text(descriptor[3]))
            at += 20

    def resources(self):
        """{type: {id: bytes}} for the numbered resources, first language of each."""
        rva, _ = self.directories[2]
        if rva == 0:
            return {}
        base = self.offset(rva)

        def entries(at):
            named, numbered = struct.unpack_from("<12xHH", self.data, base + at)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                yield ident, target

        found = {}
        for kind, kinds in entries(0):
            for ident, idents in entries(kinds & 0x7FFFFFFF):
                _, leaf = next(entries(idents & 0x7FFFFFFF))
                data_rva, size = struct.unpack_from("<II", self.data, base + leaf)
                start = self.offset(data_rva)
                found.setdefault(kind, {})[ident] = self.data[start:start + size]
        return found


def version_block(data, at=0):
    """One VS_VERSIONINFO-style block: (key, value bytes, text flag, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_start = at + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        block = version_block(data, child)
        children.append(block)
        child = (child + block[4] + 3) & ~3
    return key, value, kind == 1, children, length


def version_strings(block):
    key, value, is_text, children, _ = block
    strings = {}
    if is_text and not children:
        strings[key] = value.decode("utf-16-le").rstrip("\0")
    for child in children:
        strings.update(version_strings(child))
    return strings


def main():
    image = Image(open(sys.argv[1], "rb").read())

    for name in image.imports():
        check(name.lower() in SYSTEM_DLLS or name.lower().startswith("api-ms-win-"),
              "imports %s, which is no system DLL" % name)

    resources = image.resources()
    version = resources.get(RT_VERSION, {}).get(1)
    check(version is not None, "no version resource")
    if version is not None:
        root = version_block(version)
        check(root[0] == "VS_VERSION_INFO", "version resource key is %r" % root[0])
        fixed = struct.unpack_from("<13I", root[1])
        check(fixed[0] == 0xFEEF04BD, "no VS_FIXEDFILEINFO")
        numbers = lambda high, low: (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)
        check(numbers(fixed[2], fixed[3]) == (1, 0, 0, 1), "FILEVERSION is not 1,0,0,1")
        check(numbers(fixed[4], fixed[5]) == (1, 0, 0, 1), "PRODUCTVERSION is not 1,0,0,1")
        strings = version_strings(root)
        expected = {
            "FileVersion": "1, 0, 0, 1",
            "ProductVersion": "1, 0, 0, 1",
            "Comments": "File delete command line utility.",
            "FileDescription": "extsweep",
            "InternalName": "extsweep",
            "ProductName": "extsweep",
            "OriginalFilename": "extsweep.exe",
        }
        for key, text in expected.items():
            check(strings.get(key) == text, "%s is %r, not %r" % (key, strings.get(key), text))
        for key in ("CompanyName", "LegalCopyright"):
            check(bool(strings.get(key)), "%s is empty" % key)

    groups = resources.get(RT_GROUP_ICON, {})
    check(len(groups) == 1, "%d icon groups, not one" % len(groups))
    for group in groups.values():
        _, kind, count = struct.unpack_from("<HHH", group)
        check(kind == 1 and count == 1, "the icon group holds %d images, not one" % count)
        width, height, colours, _, planes, bits, size, ident = struct.unpack_from(
            "<BBBBHHIH", group, 6)
        check((width, height) == (32, 32), "the icon is %dx%d, not 32x32" % (width, height))
        check(colours == 16 and bits == 4, "the icon has %d colours at %d bits" % (colours, bits))
        picture = resources.get(RT_ICON, {}).get(ident, b"")
        check(len(picture) == size, "the icon image is missing or of the wrong size")
        if len(picture) >= 40:
            _, w, h, _, b, _, _, _, _, used = struct.unpack_from("<IiiHHIIiiI", picture)
            check((w, h, b) == (32, 64, 4), "the icon bitmap is %dx%d at %d bits" % (w, h, b))
            check(used in (0, 16), "the icon palette has %d colours" % used)

    manifest = resources.get(RT_MANIFEST, {}).get(1, b"").decode("utf-8", "replace")
    check("<longPathAware" in manifest and ">true</longPathAware>" in manifest,
          "the manifest does not declare longPathAware")
    check("activeCodePage" not in manifest, "the manifest changes the code page")
    check('name="extsweep" version="1.0.0.1"' in manifest,
          "the manifest's assemblyIdentity is not extsweep 1.0.0.1")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("%s: version resource, icon, manifest and imports as expected" % sys.argv[1])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
