#!/usr/bin/env bash
# Signing of the Windows programs with a throw-away certificate made here by
# openssl and a local time-stamp server: the launcher signed by the build's
# sign.sh, the installer and the uninstaller it writes signed by
# make-installer.sh, each checked with `osslsigncode verify`; one changed byte
# fails verification, and without a certificate a program stays as it was.
#   bash tests/installer/signing_test.sh BUILD_WINDOWS_DIR
# shellcheck disable=SC2317 # functions called through check and wait_for
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
build=$(realpath "$1")
packaging="$here/../../packaging/windows"

# The signing certificate, and the time-stamp authority's.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Halvora Test Signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/sign.key" -out "$work/sign.pem" 2>/dev/null || die "cannot make the certificate"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Halvora Test Time Stamps" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=critical,timeStamping" \
  -keyout "$work/tsa.key" -out "$work/tsa.pem" 2>/dev/null || die "cannot make the TSA certificate"
cat >"$work/tsa.cnf" <<EOF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $work/tsa.serial
signer_cert = $work/tsa.pem
signer_key = $work/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256
ess_cert_id_alg = sha256
EOF
echo 01 >"$work/tsa.serial"
node "$here/tsa_server.mjs" "$work/tsa.cnf" >"$work/tsa.port" &
tsa=$!
on_exit "kill $tsa 2>/dev/null"
wait_for "the time-stamp server" 10 test -s "$work/tsa.port"

export HALVORA_SIGN_CERT="$work/sign.pem" HALVORA_SIGN_KEY="$work/sign.key"
HALVORA_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat "$work/tsa.port")/"
export HALVORA_SIGN_TIMESTAMP_URL

verify() {
  osslsigncode verify -CAfile "$work/sign.pem" -TSA-CAfile "$work/tsa.pem" -in "$1" >"$work/verify.txt" 2>&1
}
# A good SHA-256 signature by the test certificate, time-stamped.
signed_well() {
  verify "$1" && grep -q "Message digest algorithm *: SHA256" "$work/verify.txt" &&
    grep -q "Subject: /CN=Halvora Test Signing" "$work/verify.txt" &&
    grep -q "Timestamp Server Signature verification: ok" "$work/verify.txt"
}

# The launcher, as the build signs it after linking.
cp "$build/HalvoraLauncher.exe" "$work/HalvoraLauncher.exe"
bash "$packaging/sign.sh" "$work/HalvoraLauncher.exe" >/dev/null || die "sign.sh failed"
check "the launcher is signed with SHA-256 and time-stamped" signed_well "$work/HalvoraLauncher.exe"

# One byte of the code changed after signing.
cp "$work/HalvoraLauncher.exe" "$work/changed.exe"
byte=$(od -An -tu1 -j4096 -N1 "$work/changed.exe" | tr -d ' ')
printf '%b' "$(printf '\\0%03o' $(((byte + 1) % 256)))" |
  dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc status=none
check "a changed byte fails verification" not verify "$work/changed.exe"

# Without a certificate nothing changes, and the build says so.
cp "$build/HalvoraLauncher.exe" "$work/unsigned.exe"
message=$(HALVORA_SIGN_CERT="" HALVORA_SIGN_KEY="" bash "$packaging/sign.sh" "$work/unsigned.exe")
check "without a certificate the program stays as it was" cmp -s "$build/HalvoraLauncher.exe" "$work/unsigned.exe"
check "without a certificate the build says it is unsigned" \
  grep -q "unsigned.exe is unsigned" <<<"$message"
check "half a certificate fails" not env HALVORA_SIGN_KEY="" bash "$packaging/sign.sh" "$work/unsigned.exe"

# The installer, and the uninstaller it writes, signed at the installer's build.
bash "$packaging/make-installer.sh" "$work/HalvoraLauncher.exe" "$work/HalvoraLauncherSetup.exe" \
  >/dev/null || die "make-installer.sh failed"
check "the installer is signed" signed_well "$work/HalvoraLauncherSetup.exe"
new_prefix
wine "$work/HalvoraLauncherSetup.exe" /S || die "the installer failed"
check "the installed launcher is signed" signed_well "$installed/HalvoraLauncher.exe"
check "the uninstaller is signed" signed_well "$installed/Uninstall.exe"

finish
