#!/bin/sh
# Generates the test cloud's certificates into a build folder (never into the
# sources): a test CA the client is told to trust, a server certificate from
# it for 127.0.0.1 and localhost, and for negative tests a certificate from
# another, untrusted CA and one valid only for the name localhost.
# Usage: make-testca.sh OPENSSL OUTDIR
set -eu
openssl=$1
out=$2
mkdir -p "$out"
cd "$out"
tmp=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

ca() { # name subject
    "$openssl" req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
        -keyout "$1.key" -out "$1.pem" -subj "$2" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

leaf() { # name issuer san
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$3" > "$tmp/$1.ext"
    "$openssl" req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$tmp/$1.csr" \
        -subj "/O=Zelqnet tests/CN=$1" 2>/dev/null
    "$openssl" x509 -req -sha256 -days 825 -in "$tmp/$1.csr" -CA "$2.pem" -CAkey "$2.key" \
        -set_serial "0x$("$openssl" rand -hex 8)" -extfile "$tmp/$1.ext" -out "$1.pem" 2>/dev/null
}

ca ca "/O=Zelqnet tests/CN=Zelqnet Test CA"
ca other-ca "/O=Zelqnet tests/CN=Untrusted Test CA"
leaf server ca "IP:127.0.0.1,DNS:localhost"
leaf untrusted other-ca "IP:127.0.0.1,DNS:localhost"
leaf localhost-only ca "DNS:localhost"
chmod 600 ./*.key
