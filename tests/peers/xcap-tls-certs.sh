#!/bin/sh
# Certificates for the XCAP client's TLS tests, made in the folder given: a test CA, a server
# certificate for naf.test and one for other.test from it, one for both bsf.test and naf.test
# (the GBA peer), and a rogue CA with its own naf.test certificate.
set -eu
dir=$1
cd "$dir"
ca() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -keyout "$1.key" -out "$1.pem" -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    2>/dev/null
}
leaf() {
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  printf 'subjectAltName=DNS:%s%s\nextendedKeyUsage=serverAuth\n' "$2" "${4:+,DNS:$4}" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
ca ca "XCAP Test CA"
ca rogue "Rogue CA"
leaf naf naf.test ca
leaf other other.test ca
leaf gba bsf.test ca naf.test
leaf roguenaf naf.test rogue
