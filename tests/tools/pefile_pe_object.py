#!/usr/bin/python3
"""Prints the "pe" object of `tessor FILE --format json`, worked out with pefile instead.

    pefile_pe_object.py FILE

The object has the same members as tessor's, less "embedded_images" (pefile does not
look for images inside a file), each taken from pefile's own structures, so that the
two can be compared field by field (compare_pe_object.py). Prints null when pefile finds
no PE image. Texts are the file's bytes read as GBK (code page 936), bytes that are not
GBK becoming U+FFFD.

Where pefile departs from the plain reading of the format, it is said at the place it
shows. Needs python3-pefile; run it with /usr/bin/python3.
"""

import codecs
import collections
import json
import sys

import pefile

DIRECTORY_EXPORT = 0
DIRECTORY_IMPORT = 1
DIRECTORY_RESOURCE = 2
DIRECTORY_EXCEPTION = 3
DIRECTORY_BASERELOC = 5
DIRECTORY_DEBUG = 6
DIRECTORY_TLS = 9
DIRECTORY_LOAD_CONFIG = 10
DIRECTORY_BOUND_IMPORT = 11
DIRECTORY_DELAY_IMPORT = 13
RT_VERSION = 16
RT_MANIFEST = 24

# pefile's guards against hostile files cut real ones short too: 8192 export names
# (the GNAT runtime has more) and 8192 import thunks in all. Both are raised far past
# any real file. Its limit of 2048 sections stays: with more, its section checks take
# minutes.
MAX_EXPORTS = 1 << 20
pefile.MAX_IMPORT_SYMBOLS = 1 << 20


def _cp936_errors(error):
    # Python's GBK codec lacks the one single-byte addition of code page 936: 0x80 is
    # the euro sign there. Everything else it cannot decode becomes U+FFFD, as with
    # errors="replace".
    if error.end == error.start + 1 and error.object[error.start] == 0x80:
        return "\u20ac", error.end
    return "\ufffd", error.end


codecs.register_error("tessor-cp936", _cp936_errors)


def text(raw):
    """Code page 936 (GBK) bytes as a str; None stays None."""
    if raw is None:
        return None
    if isinstance(raw, str):
        return raw
    return bytes(raw).decode("gbk", errors="tessor-cp936")


def is_not_a_pe(error):
    """pefile's ways of saying the file has no PE image at all.

    pefile also wants "MZ" at the start of the file; tessor only looks for "PE\\0\\0"
    at e_lfanew, so a file without "MZ" is a PE image to one and not to the other.
    """
    message = str(error)
    return any(
        phrase in message
        for phrase in ("DOS Header magic not found", "NT Headers signature", "e_lfanew", "not a PE file", "Unable to read")
    )


def header_fields(pe):
    fh = pe.FILE_HEADER
    oh = pe.OPTIONAL_HEADER
    return {
        # pefile reads an optional header with an unknown Magic in the PE32 layout, as
        # tessor does; only 0x20B is PE32+.
        "format": "PE32+" if oh.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS else "PE32",
        "machine": fh.Machine,
        "number_of_sections": fh.NumberOfSections,
        "time_date_stamp": fh.TimeDateStamp,
        "characteristics": fh.Characteristics,
        "size_of_optional_header": fh.SizeOfOptionalHeader,
        "image_base": oh.ImageBase,
        "entry_point": oh.AddressOfEntryPoint,
        "section_alignment": oh.SectionAlignment,
        "file_alignment": oh.FileAlignment,
        "size_of_image": oh.SizeOfImage,
        "size_of_headers": oh.SizeOfHeaders,
        "checksum": oh.CheckSum,
        "subsystem": oh.Subsystem,
        "dll_characteristics": oh.DllCharacteristics,
        "number_of_rva_and_sizes": oh.NumberOfRvaAndSizes,
    }


def data_directories(pe):
    # pefile reads min(NumberOfRvaAndSizes, 16) entries, always at the fixed place after
    # the optional header's own fields, whatever SizeOfOptionalHeader says. It means to
    # stop where the file ends, but only does when an entry starts exactly there: once
    # the file ends inside an entry, that one and all the later ones come out as zeros.
    return [
        {"index": i, "rva": d.VirtualAddress, "size": d.Size}
        for i, d in enumerate(pe.OPTIONAL_HEADER.DATA_DIRECTORY)
    ]


def sections(pe):
    # pefile stops the section table at the first header that is all zeros or lies
    # past the end of the file, and after 2048 headers, where NumberOfSections may say
    # more. Names lose their trailing NULs only: a NUL inside a name stays.
    return [
        {
            "name": text(s.Name.rstrip(b"\0")),
            "virtual_address": s.VirtualAddress,
            "virtual_size": s.Misc_VirtualSize,
            "pointer_to_raw_data": s.PointerToRawData,
            "size_of_raw_data": s.SizeOfRawData,
            "characteristics": s.Characteristics,
            "entropy": s.get_entropy(),
            "md5": s.get_hash_md5(),
            "sha256": s.get_hash_sha256(),
        }
        for s in pe.sections
    ]


def read_directory(pe, index, parse):
    """What pefile's parser of one data directory gives, or None.

    Each directory is parsed on its own: parse_data_directories() walks them in its own
    order (imports before exports) and stops at the first index past
    NumberOfRvaAndSizes, so with NumberOfRvaAndSizes 1 it would not read the export
    directory either. A directory whose RVA is 0 is absent, whatever its Size.
    """
    entries = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    if index >= len(entries) or entries[index].VirtualAddress == 0:
        return None
    try:
        return parse(entries[index].VirtualAddress, entries[index].Size)
    except pefile.PEFormatError:
        return None


def imports(pe):
    # How pefile reads the import directory, where another reader may well differ:
    # - the directory is read whenever its RVA is not 0, whatever its Size;
    # - a descriptor whose thunks give no function at all (an empty or unreadable
    #   table) is left out, DLL name and all, and so is one whose DLL name is empty or
    #   lies outside the file;
    # - only an all-zero descriptor ends the list; one whose Name alone is 0 is read
    #   (its name from the start of the file);
    # - a DLL name with characters outside its file-name set (non-ASCII included)
    #   becomes "*invalid*", and a function name outside its symbol set (spaces,
    #   non-ASCII...) is left out;
    # - a thunk that is neither a readable name nor an ordinal ends the descriptor's
    #   table and drops every function of it; so does an ordinal thunk with bits set
    #   between bit 16 and the flag, and a table with 15 repeated name RVAs or whose
    #   RVAs spread over more than 128 MiB;
    # - the names and the end of the list come from the lookup table
    #   (OriginalFirstThunk) when it has entries, else from the address table;
    # - descriptors and thunks are read RVA by RVA, each mapped on its own (not as one
    #   run of file bytes from where the first lies);
    # - names are cut at 512 bytes;
    # - for an import by ordinal from a DLL it knows (ws2_32, oleaut32...), pefile fills
    #   in the name it expects; the flag import_by_ordinal still tells the truth.
    result = []
    for entry in read_directory(pe, DIRECTORY_IMPORT, pe.parse_import_directory) or []:
        functions = []
        for imp in entry.imports:
            # imp.address is ImageBase + FirstThunk + index * thunk size: the IAT slot,
            # even when the names were read from the OriginalFirstThunk table.
            thunk_rva = (imp.address - pe.OPTIONAL_HEADER.ImageBase) & 0xFFFFFFFF
            if imp.import_by_ordinal:
                functions.append({"thunk_rva": thunk_rva, "name": None, "hint": None, "ordinal": imp.ordinal})
            else:
                functions.append({"thunk_rva": thunk_rva, "name": text(imp.name), "hint": imp.hint, "ordinal": None})
        result.append({"dll": text(entry.dll), "functions": functions})
    return result


def exports(pe):
    # pefile's symbol list has one entry per name first (two names of one function
    # give two entries with one ordinal), then the unnamed entries; it skips every
    # entry whose address is 0. Here the entries are merged by ordinal, keeping the
    # first name in AddressOfNames order, and put in address-table order.
    # Other ways of pefile that another reader may well not share:
    # - the directory is read whenever its RVA is not 0, whatever its Size; a
    #   directory that is all zeros with no entries gives none;
    # - a name whose ordinal index lies past the address table drops all exports;
    # - a name outside its relaxed symbol set (non-ASCII, blanks, control characters)
    #   ends the walk of the names, so the functions of that name and of the later
    #   ones come out unnamed;
    # - more than 10 equal (name, address) pairs, or more than max_repeated_symbol
    #   entries with one address, end the walk;
    # - the module name is read at the Name RVA even when that is 0 (the start of the
    #   file, "MZ...").
    directory = read_directory(pe, DIRECTORY_EXPORT, pe.parse_export_directory)
    if directory is None:
        return None
    by_ordinal = {}
    for symbol in directory.symbols:
        if symbol.address in (None, 0):
            continue
        known = by_ordinal.get(symbol.ordinal)
        if known is None:
            by_ordinal[symbol.ordinal] = {
                "ordinal": symbol.ordinal,
                "rva": symbol.address,
                "name": text(symbol.name),
                "forwarder": text(symbol.forwarder),
            }
        elif known["name"] is None and symbol.name is not None:
            known["name"] = text(symbol.name)
    return {
        "name": text(directory.name),
        "base": directory.struct.Base,
        "time_date_stamp": directory.struct.TimeDateStamp,
        "functions": [by_ordinal[o] for o in sorted(by_ordinal)],
    }


def debug(pe):
    # pefile reads Size / 28 entries and gives none at all when one of them cannot be
    # read.
    return [
        {
            "type": d.struct.Type,
            "size_of_data": d.struct.SizeOfData,
            "address_of_raw_data": d.struct.AddressOfRawData,
            "pointer_to_raw_data": d.struct.PointerToRawData,
            "time_date_stamp": d.struct.TimeDateStamp,
        }
        for d in read_directory(pe, DIRECTORY_DEBUG, pe.parse_debug_directory) or []
    ]


def resource_key(entry):
    """An entry's ID, or its name as a str."""
    if entry.name is not None:
        return entry.name.decode("utf-16-le", errors="replace") if isinstance(entry.name, bytes) else str(entry.name)
    return entry.id


def resources(pe):
    # pefile walks the tree depth first (tessor breadth first; both list the leaves in
    # tree order); a leaf directly under the root or under a type has no name or
    # language there, and tessor's key is then 0.
    # Its version information comes from the first RT_VERSION leaf, like tessor's, but
    # from pe.FileInfo, which parse_data_directories fills in; a key that several string
    # tables hold keeps its first value.
    root = read_directory(pe, DIRECTORY_RESOURCE, pe.parse_resources_directory)
    entries = []
    manifest = None

    def walk(directory, keys):
        for entry in directory.entries:
            here = keys + [resource_key(entry)]
            if hasattr(entry, "directory"):
                walk(entry.directory, here)
            elif hasattr(entry, "data"):
                nonlocal manifest
                d = entry.data.struct
                offset = None
                try:
                    offset = pe.get_offset_from_rva(d.OffsetToData)
                except pefile.PEFormatError:
                    pass
                if offset is not None and offset >= len(pe.__data__):
                    offset = None
                padded = here + [0] * (3 - len(here))
                entries.append(
                    {
                        "type": padded[0],
                        "name": padded[1],
                        "language": padded[2],
                        "rva": d.OffsetToData,
                        "offset": offset,
                        "size": d.Size,
                        "code_page": d.CodePage,
                    }
                )
                if manifest is None and padded[0] == RT_MANIFEST and offset is not None:
                    manifest = pe.__data__[offset : offset + d.Size].decode("utf-8", errors="replace")

    if root is not None:
        walk(root, [])
    version = None
    if root is not None and any(e["type"] == RT_VERSION for e in entries):
        pe.parse_data_directories(directories=[DIRECTORY_RESOURCE])
        fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
        strings = {}
        for group in getattr(pe, "FileInfo", []) or []:
            for info in group:
                for table in getattr(info, "StringTable", []) or []:
                    for key, value in table.entries.items():
                        strings.setdefault(key.decode("utf-8", "replace"), value.decode("utf-8", "replace"))

        def version_text(ms, ls):
            return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

        f = fixed[0] if fixed else None
        version = {
            "file_version": version_text(f.FileVersionMS, f.FileVersionLS) if f else None,
            "product_version": version_text(f.ProductVersionMS, f.ProductVersionLS) if f else None,
            "strings": strings,
        }
    return {"entries": entries, "version_info": version, "manifest": manifest}


def tls(pe):
    # pefile reads the directory but not the callbacks: they are read here, pointer by
    # pointer from AddressOfCallBacks, until a zero one.
    directory = read_directory(pe, DIRECTORY_TLS, pe.parse_directory_tls)
    if directory is None:
        return None
    t = directory.struct
    pe32plus = pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    callbacks = []
    if t.AddressOfCallBacks:
        rva = t.AddressOfCallBacks - pe.OPTIONAL_HEADER.ImageBase
        while True:
            value = pe.get_qword_at_rva(rva) if pe32plus else pe.get_dword_at_rva(rva)
            if not value:
                break
            callbacks.append(value)
            rva += 8 if pe32plus else 4
    return {
        "start_address_of_raw_data": t.StartAddressOfRawData,
        "end_address_of_raw_data": t.EndAddressOfRawData,
        "address_of_index": t.AddressOfIndex,
        "address_of_callbacks": t.AddressOfCallBacks,
        "size_of_zero_fill": t.SizeOfZeroFill,
        "characteristics": t.Characteristics,
        "callbacks": callbacks,
    }


def load_config(pe):
    # pefile keeps the fields up to the one that ends at the structure's Size; a field
    # it does not keep is null here.
    directory = read_directory(pe, DIRECTORY_LOAD_CONFIG, pe.parse_directory_load_config)
    if directory is None:
        return None
    c = directory.struct
    pe32plus = pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS

    def field(name, pe32_only=False):
        if pe32_only and pe32plus:
            return None
        return getattr(c, name, None)

    return {
        "size": c.Size,
        "time_date_stamp": field("TimeDateStamp"),
        "security_cookie": field("SecurityCookie"),
        "se_handler_table": field("SEHandlerTable", True),
        "se_handler_count": field("SEHandlerCount", True),
        "guard_cf_function_table": field("GuardCFFunctionTable"),
        "guard_cf_function_count": field("GuardCFFunctionCount"),
        "guard_flags": field("GuardFlags"),
    }


RELOCATION_TYPES = {0: "ABSOLUTE", 1: "HIGH", 2: "LOW", 3: "HIGHLOW", 4: "HIGHADJ", 10: "DIR64"}


def relocations(pe):
    # pefile stops at a block whose VirtualAddress or SizeOfBlock is past SizeOfImage.
    blocks = read_directory(pe, DIRECTORY_BASERELOC, pe.parse_relocations_directory) or []
    types = collections.Counter()
    for block in blocks:
        for entry in block.entries:
            types[RELOCATION_TYPES.get(entry.type, str(entry.type))] += 1
    return {
        "blocks": [{"page_rva": b.struct.VirtualAddress, "count": len(b.entries)} for b in blocks],
        "entries": sum(len(b.entries) for b in blocks),
        "types": dict(types),
    }


def exceptions(pe):
    # pefile reads the directory for x64 and Itanium images; tessor for x64 ones.
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        return None
    functions = read_directory(pe, DIRECTORY_EXCEPTION, pe.parse_exceptions_directory)
    if functions is None:
        return None
    return {
        "count": len(functions),
        "functions": [
            {"begin": f.struct.BeginAddress, "end": f.struct.EndAddress, "unwind_info": f.struct.UnwindData}
            for f in functions
        ],
    }


def delay_imports(pe):
    result = []
    for entry in read_directory(pe, DIRECTORY_DELAY_IMPORT, pe.parse_delay_import_directory) or []:
        functions = []
        for imp in entry.imports:
            thunk_rva = (imp.address - pe.OPTIONAL_HEADER.ImageBase) & 0xFFFFFFFF
            if imp.import_by_ordinal:
                functions.append({"thunk_rva": thunk_rva, "name": None, "hint": None, "ordinal": imp.ordinal})
            else:
                functions.append({"thunk_rva": thunk_rva, "name": text(imp.name), "hint": imp.hint, "ordinal": None})
        result.append({"dll": text(entry.dll), "functions": functions})
    return result


def bound_imports(pe):
    return [
        {
            "dll": text(b.name),
            "time_date_stamp": b.struct.TimeDateStamp,
            "forwarders": [{"dll": text(f.name), "time_date_stamp": f.struct.TimeDateStamp} for f in b.entries],
        }
        for b in read_directory(pe, DIRECTORY_BOUND_IMPORT, pe.parse_directory_bound_imports) or []
    ]


def rich_checksum(data, dans_offset, values):
    """The linker's checksum of the Rich header, reworked from its definition: the
    offset of "DanS", each byte of the file before it rotated left by its offset
    (e_lfanew's four bytes left out), and each entry's ID rotated left by its count."""

    def rol(value, count):
        count %= 32
        return ((value << count) | (value >> (32 - count))) & 0xFFFFFFFF if count else value

    total = dans_offset
    for i in range(dans_offset):
        if 0x3C <= i < 0x40:
            continue
        total = (total + rol(data[i], i)) & 0xFFFFFFFF
    for compid, count in zip(values[0::2], values[1::2]):
        total = (total + rol(compid, count)) & 0xFFFFFFFF
    return total


def rich_header(pe):
    # pefile looks for "DanS" at 0x80 only, where every linker that writes one puts it.
    rich = pe.parse_rich_header()
    if not rich:
        return None
    key = rich["checksum"]
    values = rich["values"]
    return {
        "key": key,
        "checksum_valid": rich_checksum(pe.__data__, 0x80, values) == key,
        "entries": [
            {"product_id": compid >> 16, "build": compid & 0xFFFF, "count": count}
            for compid, count in zip(values[0::2], values[1::2])
        ],
    }


def overlay(pe):
    # pefile's end of the image also counts the data directories that lie in the file,
    # and skips a section whose raw data runs past the end of the file.
    start = pe.get_overlay_data_start_offset()
    if start is None:
        return None
    return {"offset": start, "size": len(pe.__data__) - start}


def hashes(path):
    """The members of "hashes" that pefile gives: the imphash and the Rich header's hash
    (None where pefile gives none, as tessor's null)."""
    try:
        pe = pefile.PE(path, fast_load=True, max_symbol_exports=MAX_EXPORTS)
    except pefile.PEFormatError:
        return {"imphash": None, "rich_hash": None}
    try:
        pe.parse_data_directories(directories=[DIRECTORY_IMPORT])
        imphash = pe.get_imphash() or None
        rich = pe.get_rich_header_hash() or None
        return {"imphash": imphash, "rich_hash": rich}
    finally:
        pe.close()


def pe_object(path):
    """The "pe" object of the file by pefile, or None when pefile finds no PE image."""
    try:
        pe = pefile.PE(path, fast_load=True, max_symbol_exports=MAX_EXPORTS)
    except pefile.PEFormatError as e:
        if is_not_a_pe(e):
            return None
        raise
    try:
        obj = header_fields(pe)
        obj["data_directories"] = data_directories(pe)
        obj["sections"] = sections(pe)
        obj["imports"] = imports(pe)
        obj["exports"] = exports(pe)
        obj["debug"] = debug(pe)
        obj["resources"] = resources(pe)
        obj["tls"] = tls(pe)
        obj["load_config"] = load_config(pe)
        obj["relocations"] = relocations(pe)
        obj["exceptions"] = exceptions(pe)
        obj["delay_imports"] = delay_imports(pe)
        obj["bound_imports"] = bound_imports(pe)
        obj["rich_header"] = rich_header(pe)
        obj["overlay"] = overlay(pe)
        return obj
    finally:
        pe.close()


def main(argv):
    if len(argv) != 2:
        print("usage: pefile_pe_object.py FILE", file=sys.stderr)
        return 2
    obj = pe_object(argv[1])
    sys.stdout.write(json.dumps(obj, ensure_ascii=False, indent=1) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
