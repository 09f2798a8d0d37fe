#!/usr/bin/env bash
# Writes the seed corpus of the certificates fuzz target, fuzz/corpus/certificates/: the
# small hand-made 32-bit image of make-seeds.pl (fuzz/corpus/pe_headers/tiny32.exe)
# signed by osslsigncode with throw-away P-256 certificates (tests/identity/
# make-signed-fixtures.sh): without a countersignature, with an RFC 3161 time stamp and
# with a PKCS#9 countersignature; and one signature alone (DER), which the target reads
# as a signature because it is no PE file. The corpus is replaced.
#   fuzz/make-certificate-seeds.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/tessor-certificate-seeds.XXXXXX)
trap 'rm -rf "$work"' EXIT
FIXTURE_KEY=ec "$top/tests/identity/make-signed-fixtures.sh" "$work/signed" "tiny32=$top/fuzz/corpus/pe_headers/tiny32.exe"
corpus=$top/fuzz/corpus/certificates
rm -rf "$corpus"
mkdir -p "$corpus"
for name in sha256 rfc3161 pkcs9; do cp "$work/signed/tiny32/$name.exe" "$corpus/tiny32-$name.exe"; done
cp "$work/signed/tiny32/rfc3161.p7" "$corpus/rfc3161-signature.der"
echo "make-certificate-seeds: wrote $(ls "$corpus" | wc -l) seeds into $corpus"
