#!/usr/bin/env bash
# Signs a Windows program in place (Authenticode with SHA-256, osslsigncode)
# when HALVORA_SIGN_CERT and HALVORA_SIGN_KEY name the certificate (PEM, with
# its chain) and its private key (PEM or DER, without a passphrase); with
# HALVORA_SIGN_TIMESTAMP_URL, an RFC 3161 time-stamp server counter-signs, so
# the signature outlives the certificate. Without a certificate it says that
# the program stays unsigned.
#   bash packaging/windows/sign.sh PROGRAM.exe [NAME]   (NAME: the program's name in messages)
set -euo pipefail
program=$1
name=${2:-$(basename "$program")}
cert=${HALVORA_SIGN_CERT:-}
key=${HALVORA_SIGN_KEY:-}
timestamp=${HALVORA_SIGN_TIMESTAMP_URL:-}

if [ -z "$cert" ] && [ -z "$key" ]; then
  echo "$name is unsigned: HALVORA_SIGN_CERT and HALVORA_SIGN_KEY are not set"
  exit 0
fi
if [ -z "$cert" ] || [ -z "$key" ]; then
  echo "sign.sh: HALVORA_SIGN_CERT and HALVORA_SIGN_KEY are needed together" >&2
  exit 2
fi

options=(-certs "$cert" -key "$key" -h sha256 -n "Halvora Launcher")
if [ -n "$timestamp" ]; then
  options+=(-ts "$timestamp")
else
  echo "$name is signed without a time stamp: the signature lapses with the certificate"
fi
signed="$program.signed"
trap 'rm -f "$signed"' EXIT
osslsigncode sign "${options[@]}" -in "$program" -out "$signed" >/dev/null
mv -f "$signed" "$program"
echo "Signed $name"
