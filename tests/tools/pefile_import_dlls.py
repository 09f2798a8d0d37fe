#!/usr/bin/python3
"""Checks the DLL names of tessor's imports page against pefile, file by file.

    pefile_import_dlls.py TESSOR_BIN FILE...

For each FILE runs `TESSOR_BIN FILE --format tsv --page imports` and reads each row's
"Thunk RAV" (the slot's RVA) and "DLL名称"; pefile gives, per import descriptor, its DLL
and the address of each slot. Every row of tessor must name the DLL whose descriptor
holds that slot, and tessor must list every slot pefile lists. Prints each difference and
a line per file that agrees; exits 1 when any file differs.
Needs python3-pefile; run it with /usr/bin/python3.
"""

import subprocess
import sys

import pefile


def pefile_slots(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    slots = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode("latin-1") if entry.dll else ""
        for imp in entry.imports:
            slots[imp.address - pe.OPTIONAL_HEADER.ImageBase] = dll
    return slots


def tessor_rows(tessor, path):
    out = subprocess.run([tessor, path, "--format", "tsv", "--page", "imports", "--encoding", "gbk"],
                         check=True, capture_output=True).stdout
    lines = out.split(b"\n")
    assert lines[0] == b"# imports", lines[0]
    titles = lines[1].decode("gbk").split("\t")
    assert titles[0] == "Thunk RAV" and titles[-1] == "DLL名称", titles
    rows = []
    for line in lines[2:]:
        if not line:
            continue
        cells = line.split(b"\t")
        assert len(cells) == len(titles), cells
        rows.append((int(cells[0], 16), cells[-1].decode("latin-1")))
    return rows


def main():
    tessor, files = sys.argv[1], sys.argv[2:]
    failed = 0
    for path in files:
        slots = pefile_slots(path)
        rows = tessor_rows(tessor, path)
        problems = []
        for rva, dll in rows:
            if rva not in slots:
                problems.append("slot %08X: tessor %r, pefile lists no such slot" % (rva, dll))
            elif slots[rva] != dll:
                problems.append("slot %08X: tessor %r, pefile %r" % (rva, dll, slots[rva]))
        missing = sorted(set(slots) - {rva for rva, _ in rows})
        for rva in missing[:10]:
            problems.append("slot %08X (%s): pefile only" % (rva, slots[rva]))
        if not rows and slots:
            problems.append("tessor lists no import")
        if problems:
            failed += 1
            print("%s: %d differences" % (path, len(problems)))
            for problem in problems[:20]:
                print("  " + problem)
        else:
            print("%s: %d imports agree (%d DLLs)" % (path, len(rows), len(set(slots.values()))))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
