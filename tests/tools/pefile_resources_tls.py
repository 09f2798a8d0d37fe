#!/usr/bin/python3
"""Prints, as JSON, a file's resource leaves, version information, string tables and
TLS callbacks as pefile reads them, for the tests to set beside Tessor's records.

    pefile_resources_tls.py FILE

{
  "leaves": [{"type", "name", "language", "rva", "size", "code_page", "offset"}],
            every data entry of the resource tree in pefile's order (each directory's
            entries as the file lists them, depth first); a key is its ID, or its name
            as a text; "offset" is the data's file offset
  "version": null, or {"file_version": [4 parts], "product_version": [4 parts],
              "file_flags", "file_os", "file_type",
              "strings": [{"table", "key", "value"}] in file order,
              "translations": [language | code page << 16]}
  "strings": [{"id", "text"}] every string of the RT_STRING blocks, by ID
  "tls": null, or {"address_of_callbacks", "callbacks": [VAs up to the zero entry]}
}

Needs python3-pefile; run it with /usr/bin/python3.
"""

import json
import sys

import pefile

RT_STRING = 6


def key(entry):
    return str(entry.name) if entry.name is not None else entry.id


def leaves(pe):
    out = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return out
    for t in root.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                data = lang.data.struct
                out.append({
                    "type": key(t),
                    "name": key(n),
                    "language": lang.id,
                    "rva": data.OffsetToData,
                    "size": data.Size,
                    "code_page": data.CodePage,
                    "offset": pe.get_offset_from_rva(data.OffsetToData),
                })
    return out


def parts(ms, ls):
    return [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]


def version(pe):
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        return None
    f = fixed[0]
    out = {
        "file_version": parts(f.FileVersionMS, f.FileVersionLS),
        "product_version": parts(f.ProductVersionMS, f.ProductVersionLS),
        "file_flags": f.FileFlags,
        "file_os": f.FileOS,
        "file_type": f.FileType,
        "strings": [],
        "translations": [],
    }
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    for k, v in table.entries.items():
                        out["strings"].append({
                            "table": table.LangID.decode("utf-8"),
                            "key": k.decode("utf-8"),
                            "value": v.decode("utf-8"),
                        })
            elif entry.Key == b"VarFileInfo":
                for var in entry.Var:
                    # pefile writes each pair as "0xLLLL 0xCCCC": the language, then
                    # the code page.
                    for text in var.entry.values():
                        words = text.split()
                        out["translations"].append(int(words[0], 16) | int(words[1], 16) << 16)
    return out


def strings(pe):
    out = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return out
    for t in root.entries:
        if t.id != RT_STRING:
            continue
        for n in t.directory.entries:
            for string_id, text in sorted(getattr(n.directory, "strings", {}).items()):
                out.append({"id": string_id, "text": text})
    return out


def tls(pe):
    entry = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if entry is None:
        return None
    t = entry.struct
    width = 8 if pe.OPTIONAL_HEADER.Magic == 0x20B else 4
    base = pe.OPTIONAL_HEADER.ImageBase
    callbacks = []
    if t.AddressOfCallBacks:
        rva = t.AddressOfCallBacks - base
        while True:
            value = pe.get_qword_at_rva(rva) if width == 8 else pe.get_dword_at_rva(rva)
            if not value:
                break
            callbacks.append(value)
            rva += width
    return {"address_of_callbacks": t.AddressOfCallBacks, "callbacks": callbacks}


def main():
    pe = pefile.PE(sys.argv[1])
    json.dump({"leaves": leaves(pe), "version": version(pe), "strings": strings(pe), "tls": tls(pe)},
              sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
