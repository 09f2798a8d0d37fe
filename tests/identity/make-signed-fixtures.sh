#!/usr/bin/env bash
# Signs PE files with osslsigncode for the Authenticode tests, and writes beside them
# what openssl and osslsigncode say about them, for the tests to compare with:
#   make-signed-fixtures.sh OUT NAME=FILE [NAME=FILE...]
# OUT/certs/: a throw-away root (ca.pem), the code-signing certificate it issued
#   (cert.pem; chain.pem is cert.pem then ca.pem) and a time-stamping certificate it
#   issued (tsa.pem), with their keys; NAME.txt is `openssl x509` on each: subject, issuer
#   (one line, UTF-8), serial, notBefore and notAfter (ISO 8601).
# OUT/NAME/: unsigned.exe (FILE as it is) and signed copies, all signed by cert.pem:
#   sha256.exe, sha1.exe, sha384.exe, sha512.exe
#                         with -h sha256, sha1, ... and the signing time of times.txt
#   rfc3161.exe           sha256 and an RFC 3161 time stamp
#   pkcs9.exe             sha256 and an Authenticode (PKCS#9) countersignature
#                         (both stamps from timestamp-server.py on 127.0.0.1, signed by
#                         tsa.pem: no network needed; X.time holds the stamp's time as
#                         openssl printed it when it made the stamp, ISO 8601 UTC)
#   and per copy X: X.verify, the output of `osslsigncode verify`; X.p7, the signature as
#   `osslsigncode extract-signature` writes it (DER).
# OUT/times.txt: signing=, the signing time given to osslsigncode (ISO 8601 UTC).
# The keys are RSA keys of 2048 bits; FIXTURE_KEY=ec makes P-256 keys, for smaller files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift
python=/usr/bin/python3
[ -x "$python" ] || python=python3

# The signing time of every signature (-time takes seconds since 1970).
signing_time=1700000000
iso() { date -u -d "$1" +%Y-%m-%dT%H:%M:%SZ; }

rm -rf "$out"
mkdir -p "$out/certs"
certs=$out/certs
if [ "${FIXTURE_KEY:-rsa}" = ec ]; then
  new_key=(-newkey ec -pkeyopt ec_paramgen_curve:P-256)
else
  new_key=(-newkey rsa:2048)
fi
name_options=esc_2253,esc_ctrl,utf8,dump_nostr,dump_unknown,dump_der,sep_comma_plus_space,sname
describe() {
  openssl x509 -in "$certs/$1.pem" -noout -subject -issuer -serial -nameopt "$name_options" >"$certs/$1.txt"
  openssl x509 -in "$certs/$1.pem" -noout -dates -dateopt iso_8601 >>"$certs/$1.txt"
}
certify() {  # NAME SUBJECT SERIAL EXTENSIONS: a certificate that ca.pem signs
  openssl req -new "${new_key[@]}" -nodes -keyout "$certs/$1.key" -out "$certs/$1.csr" -subj "$2" -utf8 \
    2>/dev/null
  printf '%s\n' "$4" >"$certs/$1.ext"
  openssl x509 -req -in "$certs/$1.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" -set_serial "$3" -days 3650 \
    -extfile "$certs/$1.ext" -out "$certs/$1.pem" 2>/dev/null
  describe "$1"
}
openssl req -x509 "${new_key[@]}" -nodes -keyout "$certs/ca.key" -out "$certs/ca.pem" -days 3650 \
  -subj "/C=CN/O=Tessor Test/CN=Tessor Test Root" 2>/dev/null
describe ca
certify cert "/C=CN/ST=北京/O=Tessor Test/CN=Tessor 测试签名" 0x1234ABCD5678 "extendedKeyUsage=codeSigning"
certify tsa "/C=CN/O=Tessor Test/CN=Tessor Test TSA" 7 "extendedKeyUsage=critical,timeStamping"
cat "$certs/cert.pem" "$certs/ca.pem" >"$certs/chain.pem"

sign() {  # INPUT OUTPUT ARGUMENTS...
  local input=$1 output=$2
  shift 2
  osslsigncode sign -certs "$certs/chain.pem" -key "$certs/cert.key" -time "$signing_time" "$@" \
    -in "$input" -out "$output" >/dev/null
  osslsigncode verify -CAfile "$certs/ca.pem" -TSA-CAfile "$certs/ca.pem" -in "$output" \
    >"${output%.exe}.verify" 2>&1 || true
  osslsigncode extract-signature -in "$output" -out "${output%.exe}.p7" >/dev/null
}

# Signs with a countersignature from timestamp-server.py: OPTION is -ts (RFC 3161) or -t.
sign_stamped() {  # INPUT OUTPUT OPTION
  local port
  # The server prints its port, answers one request, writes the time of its stamp and ends.
  exec 3< <("$python" "$here/timestamp-server.py" "$certs/tsa.pem" "$certs/tsa.key" "$certs/ca.pem" \
    "${2%.exe}.time")
  read -r port <&3
  sign "$1" "$2" -h sha256 "$3" "http://127.0.0.1:$port/"
  cat <&3 >/dev/null
  exec 3<&-
  [ -s "${2%.exe}.time" ] || { echo "make-signed-fixtures: no time stamp for $2" >&2; exit 1; }
}

for pair in "$@"; do
  name=${pair%%=*}
  input=${pair#*=}
  dir=$out/$name
  mkdir -p "$dir"
  cp "$input" "$dir/unsigned.exe"
  sign "$dir/unsigned.exe" "$dir/sha256.exe" -h sha256
  sign "$dir/unsigned.exe" "$dir/sha1.exe" -h sha1
  sign "$dir/unsigned.exe" "$dir/sha384.exe" -h sha384
  sign "$dir/unsigned.exe" "$dir/sha512.exe" -h sha512
  sign_stamped "$dir/unsigned.exe" "$dir/rfc3161.exe" -ts
  sign_stamped "$dir/unsigned.exe" "$dir/pkcs9.exe" -t
done

echo "signing=$(iso "@$signing_time")" >"$out/times.txt"
