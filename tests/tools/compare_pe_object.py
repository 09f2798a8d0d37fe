#!/usr/bin/python3
"""Compares tessor's "pe" object with the one pefile gives, file by file.

    compare_pe_object.py [--limit N] [--quiet] TESSOR_BIN FILE...

For each FILE runs `TESSOR_BIN FILE --format json --page pe`, checks the whole document
against schema/tessor.schema.json, works out the "pe" object with pefile
(pefile_pe_object.py) and compares the two, every member but "embedded_images", which
pefile has no counterpart for. Prints each difference with its path and both values, a
line per file that agrees (unless --quiet), and at the end the count of files that
agree and of those that differ by kind of difference, with the first file of each
kind. Exits 1 when any file differs or breaks the schema.

Lists are lined up before they are compared, so that one entry missing on one side
shows as that entry and not as a shift of all those after it: import descriptors by
their DLL name, the functions of a descriptor by thunk_rva, exports by ordinal.

--limit N prints at most N differences per file (all of them count all the same).
Needs python3-pefile and python3-jsonschema; run it with /usr/bin/python3.
"""

import argparse
import collections
import difflib
import json
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pefile_pe_object  # noqa: E402
import validate_json  # noqa: E402

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "schema", "tessor.schema.json")
TESSOR_TIMEOUT = 300


class Difference:
    def __init__(self, path, tessor, pefile):
        self.path = path
        self.tessor = tessor
        self.pefile = pefile

    def kind(self):
        """The path without its positions and keys, and which side lacks the value."""
        general = re.sub(r"\[[^\]]*\]", "[]", self.path)
        if self.tessor is MISSING:
            return general + " (only pefile has it)"
        if self.pefile is MISSING:
            return general + " (only tessor has it)"
        return general

    def __str__(self):
        return f"{self.path}: tessor {show(self.tessor)}, pefile {show(self.pefile)}"


class _Missing:
    def __repr__(self):
        return "(none)"


MISSING = _Missing()


def show(value, limit=160):
    if value is MISSING:
        return "(none)"
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= limit else text[: limit - 3] + "..."


def diff_values(path, a, b, out):
    """Appends the differences of tessor's value a and pefile's value b to out."""
    if isinstance(a, dict) and isinstance(b, dict):
        for key in list(a) + [k for k in b if k not in a]:
            diff_member(f"{path}.{key}", key, a.get(key, MISSING), b.get(key, MISSING), out)
    elif isinstance(a, list) and isinstance(b, list):
        diff_by_position(path, a, b, out)
    elif isinstance(a, float) and isinstance(b, float):
        # Entropy: tessor prints six decimals.
        if abs(a - b) > 1e-5:
            out.append(Difference(path, a, b))
    elif type(a) is not type(b) or a != b:
        out.append(Difference(path, a, b))


def diff_member(path, key, a, b, out):
    if a is MISSING or b is MISSING:
        out.append(Difference(path, a, b))
    elif key in ("imports", "delay_imports") and isinstance(a, list) and isinstance(b, list):
        diff_imports(path, a, b, out)
    elif key == "functions" and isinstance(a, list) and isinstance(b, list) and not path.startswith("$.exceptions"):
        field = "thunk_rva" if path.startswith(("$.imports", "$.delay_imports")) else "ordinal"
        diff_by_key(path, field, a, b, out)
    else:
        diff_values(path, a, b, out)


def diff_by_position(path, a, b, out):
    for i in range(max(len(a), len(b))):
        if i < len(a) and i < len(b):
            diff_values(f"{path}[{i}]", a[i], b[i], out)
        else:
            out.append(Difference(f"{path}[{i}]", a[i] if i < len(a) else MISSING, b[i] if i < len(b) else MISSING))


def diff_by_key(path, field, a, b, out):
    """Lists of objects lined up by one member (thunk_rva, ordinal), in tessor's order."""

    def index(items):
        keyed = collections.OrderedDict()
        for item in items:
            keyed.setdefault(item.get(field) if isinstance(item, dict) else repr(item), item)
        return keyed

    ka, kb = index(a), index(b)
    if len(ka) != len(a) or len(kb) != len(b):  # a key twice over: compare by position
        diff_by_position(path, a, b, out)
        return
    for key in list(ka) + [k for k in kb if k not in ka]:
        where = f"{path}[{field}={key}]"
        va, vb = ka.get(key, MISSING), kb.get(key, MISSING)
        if va is MISSING or vb is MISSING:
            out.append(Difference(where, va, vb))
        else:
            diff_values(where, va, vb, out)
    if [k for k in ka if k in kb] != [k for k in kb if k in ka]:
        out.append(Difference(f"{path}(order)", [k for k in ka if k in kb], [k for k in kb if k in ka]))


def diff_imports(path, a, b, out):
    """Descriptors lined up by DLL name, so that one left out by a side stands alone."""
    names_a = [d.get("dll") if isinstance(d, dict) else None for d in a]
    names_b = [d.get("dll") if isinstance(d, dict) else None for d in b]
    matcher = difflib.SequenceMatcher(a=names_a, b=names_b, autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag == "equal" or (tag == "replace" and i2 - i1 == j2 - j1):
            for i, j in zip(range(i1, i2), range(j1, j2)):
                diff_values(f"{path}[{i}]", a[i], b[j], out)
        else:
            for i in range(i1, i2):
                out.append(Difference(f"{path}[{i}]", a[i], MISSING))
            for j in range(j1, j2):
                out.append(Difference(f"{path}[pefile {j}]", MISSING, b[j]))


def compare_objects(tessor_pe, pefile_pe):
    """The differences of two "pe" objects (or nulls), embedded_images left aside."""
    if isinstance(tessor_pe, dict):
        # pefile neither looks for images inside a file nor reads signatures.
        tessor_pe = {k: v for k, v in tessor_pe.items() if k not in ("embedded_images", "signature")}
    out = []
    if isinstance(tessor_pe, dict) and isinstance(pefile_pe, dict):
        diff_values("$", tessor_pe, pefile_pe, out)
    elif tessor_pe != pefile_pe:
        out.append(Difference("$", tessor_pe, pefile_pe))
    return out


class FileResult:
    def __init__(self, path):
        self.path = path
        self.problems = []  # (kind, line)

    def add(self, kind, line):
        self.problems.append((kind, line))


def check_file(tessor_bin, validator, path):
    result = FileResult(path)
    try:
        run = subprocess.run(
            [tessor_bin, path, "--format", "json", "--page", "pe"],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=TESSOR_TIMEOUT,
        )
    except subprocess.TimeoutExpired:
        result.add("tessor timed out", f"tessor took more than {TESSOR_TIMEOUT} s")
        return result
    if run.returncode != 0:
        stderr = run.stderr.decode("utf-8", "replace").strip()
        result.add(f"tessor exit status {run.returncode}", f"tessor exited with {run.returncode}: {stderr[:300]}")
        return result
    document, faults = validate_json.check_bytes(validator, run.stdout)
    for fault in faults:
        result.add("schema: " + re.sub(r"\[\d+\]", "[]", fault.split(":", 1)[0]), "schema " + fault)
    if document is None or not isinstance(document, dict) or "pe" not in document:
        return result
    try:
        theirs = pefile_pe_object.pe_object(path)
    except Exception as e:  # pefile gave up on the file: a finding of its own
        result.add(f"pefile failed: {type(e).__name__}", f"pefile failed: {type(e).__name__}: {e}")
        return result
    for d in compare_objects(document["pe"], theirs):
        result.add(d.kind(), str(d))
    # The imphash and the Rich header's hash, which pefile computes too.
    if isinstance(document.get("hashes"), dict):
        mine = {k: document["hashes"].get(k) for k in ("imphash", "rich_hash")}
        out = []
        diff_values("$hashes", mine, pefile_pe_object.hashes(path), out)
        for d in out:
            result.add(d.kind(), str(d))
    return result


def main(argv):
    parser = argparse.ArgumentParser(description="Compare tessor's pe object with pefile's.")
    parser.add_argument("--limit", type=int, default=None, help="print at most N differences per file")
    parser.add_argument("--quiet", action="store_true", help="print nothing for the files that agree")
    parser.add_argument("tessor_bin")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv[1:])

    validator = validate_json.make_validator(SCHEMA)
    agree = 0
    kinds = collections.OrderedDict()  # kind -> [file count, first file, first line]
    for path in args.files:
        result = check_file(args.tessor_bin, validator, path)
        if not result.problems:
            agree += 1
            if not args.quiet:
                print(f"{path}: agree")
            sys.stdout.flush()
            continue
        shown = result.problems if args.limit is None else result.problems[: args.limit]
        for _, line in shown:
            print(f"{path}: {line}")
        if len(shown) < len(result.problems):
            print(f"{path}: ... {len(result.problems) - len(shown)} more differences")
        for kind in dict.fromkeys(k for k, _ in result.problems):
            if kind not in kinds:
                first_line = next(line for k, line in result.problems if k == kind)
                kinds[kind] = [0, path, first_line]
            kinds[kind][0] += 1
        sys.stdout.flush()

    differ = len(args.files) - agree
    print()
    print(f"{len(args.files)} files: {agree} agree, {differ} differ")
    for kind, (count, first, line) in sorted(kinds.items(), key=lambda item: -item[1][0]):
        print(f"  {count} files: {kind}")
        print(f"      e.g. {first}: {line}")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
