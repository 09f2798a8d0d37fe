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
import json
import sys

import pefile

DIRECTORY_EXPORT = 0
DIRECTORY_IMPORT = 1
DIRECTORY_DEBUG = 6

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
