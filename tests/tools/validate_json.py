#!/usr/bin/python3
"""Checks documents of `tessor FILE --format json` against a JSON Schema.

    validate_json.py SCHEMA FILE...     (FILE "-" reads standard input)

Prints every fault with the JSON path where it lies, one a line, and exits 1 when any
document has one (2 on bad usage). Besides the schema, the text itself must be strict
JSON in UTF-8: no duplicate member names and no NaN or Infinity, which Python's own
parser would otherwise let through.

Needs python3-jsonschema (Draft 2020-12); run it with /usr/bin/python3.
"""

import json
import sys

import jsonschema


class DocumentError(Exception):
    """The text is not a strict JSON document."""


def _reject_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise DocumentError(f"duplicate member name {key!r}")
        seen[key] = value
    return seen


def _reject_constant(name):
    raise DocumentError(f"{name} is not JSON")


def parse_document(data: bytes):
    """The document in `data`, or DocumentError when it is not strict UTF-8 JSON."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise DocumentError(f"not UTF-8: byte {e.start}: {e.reason}") from None
    try:
        return json.loads(text, object_pairs_hook=_reject_duplicates, parse_constant=_reject_constant)
    except json.JSONDecodeError as e:
        raise DocumentError(f"not JSON: {e}") from None


def load_schema(path):
    with open(path, "rb") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return schema


def _describe(error):
    """One line for a fault; for oneOf/anyOf, the branch that came nearest too."""
    line = f"{error.json_path}: {_shorten(error.message)}"
    if error.context:
        nearest = jsonschema.exceptions.best_match(error.context)
        if nearest is not None:
            line += f" (nearest: {nearest.json_path}: {_shorten(nearest.message)})"
    return line


def _shorten(message, limit=300):
    # jsonschema quotes the whole failing value, which can be a page of text
    # (the failure itself is said at the end: "... is too long"), so keep both ends
    if len(message) <= limit:
        return message
    return message[: limit // 2] + " ... " + message[-(limit // 2) :]


def schema_faults(validator, document):
    """Every fault of the document against the validator's schema, in path order."""
    errors = sorted(validator.iter_errors(document), key=lambda e: [str(p) for p in e.absolute_path])
    return [_describe(e) for e in errors]


def check_bytes(validator, data: bytes):
    """(document or None, faults) for the text of one document."""
    try:
        document = parse_document(data)
    except DocumentError as e:
        return None, [f"$: {e}"]
    return document, schema_faults(validator, document)


def make_validator(schema_path):
    return jsonschema.Draft202012Validator(load_schema(schema_path))


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    validator = make_validator(argv[1])
    failed = False
    for name in argv[2:]:
        if name == "-":
            data = sys.stdin.buffer.read()
        else:
            try:
                with open(name, "rb") as f:
                    data = f.read()
            except OSError as e:
                print(f"{name}: cannot read: {e.strerror}")
                failed = True
                continue
        _, faults = check_bytes(validator, data)
        for fault in faults:
            print(f"{name}: {fault}")
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
