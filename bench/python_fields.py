"""The report's text fields, computed with Python's cryptography package.

For each PEM file named (a directory: its files, walked in name order), one
line per certificate: status, days left, notAfter, path:block and subject,
judged at one moment with no early-warning window, as `zarncertreport
--days 0` prints them. bench/python-compare runs it beside the report; it
exists to be timed and judges nothing.
"""
import datetime
import math
import os
import sys

from cryptography import x509

BEGIN = b"-----BEGIN CERTIFICATE-----"
END = b"-----END CERTIFICATE-----"


def files(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, dirs, names in os.walk(path):
                dirs.sort()
                for name in sorted(names):
                    yield os.path.join(root, name)
        else:
            yield path


def blocks(data):
    start = data.find(BEGIN)
    while start != -1:
        end = data.find(END, start)
        if end == -1:
            return
        yield data[start:end + len(END)]
        start = data.find(BEGIN, end)


def dates(cert):
    """notBefore and notAfter as naive UTC datetimes, on old and new versions."""
    if hasattr(cert, "not_valid_after_utc"):
        return (cert.not_valid_before_utc.replace(tzinfo=None),
                cert.not_valid_after_utc.replace(tzinfo=None))
    return cert.not_valid_before, cert.not_valid_after


def line(cert, now, where):
    not_before, not_after = dates(cert)
    if not_before > now:
        status = "not-yet-valid"
    elif not_after <= now:
        status = "expired"
    else:
        status = "valid"
    days = math.floor((not_after - now).total_seconds() / 86400)
    when = not_after.strftime("%Y-%m-%dT%H:%M:%SZ")
    subject = cert.subject.rfc4514_string()
    return f"{status:<19} {days:>3} {when} {where} {subject}\n"


def main(paths):
    now = datetime.datetime.utcnow().replace(microsecond=0)
    out = []
    for path in files(paths):
        with open(path, "rb") as f:
            data = f.read()
        for number, block in enumerate(blocks(data), 1):
            cert = x509.load_pem_x509_certificate(block)
            out.append(line(cert, now, f"{path}:{number}"))
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main(sys.argv[1:])
