#!/bin/sh
# Makes the project's test publisher keys (Ed25519) in a build folder, never
# in the sources: "update-test" is the key the test cloud signs its packages
# with and whose public half a test build trusts; "update-foreign" is a key
# nobody trusts, for the negative cases. Each pair is made once per build
# tree; the private halves never leave it.
# Writes NAME.key (PEM, mode 600) and NAME.pub.b64 (the raw 32-byte public key
# in base64, the form the installation settings take).
# Usage: make-signkey.sh OPENSSL OUTDIR
set -eu
openssl=$1
out=$2
umask 077
mkdir -p "$out"
chmod 700 "$out"
cd "$out"

pair() { # name
    if [ ! -s "$1.key" ]; then
        "$openssl" genpkey -algorithm ed25519 -out "$1.key.tmp"
        mv -f "$1.key.tmp" "$1.key"
    fi
    # The DER form of an Ed25519 public key ends in the 32 raw key bytes.
    "$openssl" pkey -in "$1.key" -pubout -outform DER | tail -c 32 | "$openssl" base64 -A > "$1.pub.b64.tmp"
    mv -f "$1.pub.b64.tmp" "$1.pub.b64"
}

pair update-test
pair update-foreign
