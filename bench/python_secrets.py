"""The report's text fields for a Kubernetes Secret list, in Python.

Reads each file named as `kubectl get secrets -A -o yaml` (or `-o json`)
prints it, with PyYAML's C loader when it has one, decodes every data value
from base64 and prints one line per certificate of its PEM blocks, as
bench/python_fields.py does for a PEM file. bench/python-compare runs it
beside the report; it exists to be timed and judges nothing.
"""
import base64
import datetime
import sys

import yaml
from cryptography import x509

from python_fields import blocks, line

LOADER = getattr(yaml, "CSafeLoader", yaml.SafeLoader)


def secrets(document):
    if document.get("kind", "").endswith("List"):
        yield from document.get("items") or []
    elif document.get("kind") == "Secret":
        yield document


def main(paths):
    now = datetime.datetime.utcnow().replace(microsecond=0)
    out = []
    for path in paths:
        with open(path, "rb") as f:
            documents = list(yaml.load_all(f, Loader=LOADER))
        for document in documents:
            for secret in secrets(document or {}):
                meta = secret.get("metadata") or {}
                item = f"Secret/{meta.get('namespace', 'default')}/{meta.get('name', '')}"
                for key, value in (secret.get("data") or {}).items():
                    data = base64.b64decode(value)
                    for block in blocks(data):
                        cert = x509.load_pem_x509_certificate(block)
                        out.append(line(cert, now, f"{path} ({item}:{key})"))
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main(sys.argv[1:])
