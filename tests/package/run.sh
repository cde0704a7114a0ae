#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian and appstreamcli, then
# unpacks it and runs the launcher from it (the Package test of the GoogleTest
# binary). Usage: tests/package/run.sh BUILD_DIR TEST_BINARY
set -euo pipefail
build=$1
tests=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/scripts/lib.sh"

bash "$source_dir/scripts/package.sh" "$build"
deb=$(ls "$build"/halvora-launcher_*.deb)
echo "== lintian $deb"
lintian --fail-on error "$deb"
echo "== appstreamcli validate"
appstreamcli validate --no-net "$build/package/example.halvora.Launcher.metainfo.xml"
echo "== the launcher from the package"
export HALVORA_TEST_DEB=$deb
halvora_isolated "$tests" --gtest_filter='Package.*'
