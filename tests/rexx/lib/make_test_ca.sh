#!/bin/sh
# Makes a test CA and certificates in DIR with openssl:
#   ca.pem             the trusted test CA
#   server.pem/.key    signed by it for localhost, 127.0.0.1 and ::1
#   wrongname.pem/.key signed by it for wrong.example only
#   rogue.pem/.key     for localhost, signed by a CA nobody trusts
set -eu
dir=$1
cd "$dir"
quiet() { "$@" > /dev/null 2>&1; }
ca() {  # name subject
  quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=$2" -keyout "$1.key" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
}
leaf() {  # name ca san
  quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$1" \
    -keyout "$1.key" -out "$1.csr"
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  quiet openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem"
}
ca ca "Korvan Test CA"
ca rogueca "Rogue CA"
leaf server ca "DNS:localhost,IP:127.0.0.1,IP:::1"
leaf wrongname ca "DNS:wrong.example"
leaf rogue rogueca "DNS:localhost,IP:127.0.0.1"
