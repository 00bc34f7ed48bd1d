#!/usr/bin/python3
"""Validates the tool's JSON documents against their schemas.

    check_json.py SCHEMA_DIR FILE...

Each FILE is one document; its "kind" names the schema, SCHEMA_DIR/<kind>.
schema.json (JSON Schema 2020-12, read with Debian's python3-jsonschema).
Prints every error and exits 1 if there is any.
"""
import json
import os
import sys

import jsonschema


def main():
    schema_dir, files = sys.argv[1], sys.argv[2:]
    errors = 0
    for path in files:
        try:
            with open(path, encoding="utf-8") as f:
                doc = json.load(f)
            kind = doc.get("kind") if isinstance(doc, dict) else None
            schema_path = os.path.join(schema_dir, f"{kind}.schema.json")
            with open(schema_path, encoding="utf-8") as f:
                schema = json.load(f)
            jsonschema.Draft202012Validator.check_schema(schema)
            for error in jsonschema.Draft202012Validator(schema).iter_errors(doc):
                print(f"{path}: {'/'.join(map(str, error.absolute_path))}: "
                      f"{error.message}")
                errors += 1
        except (OSError, ValueError) as e:
            print(f"{path}: {e}")
            errors += 1
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
