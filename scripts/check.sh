#!/usr/bin/env bash
# Checks the rules of the source tree that a compiler does not:
#  - the format: clang-format with the project's .clang-format changes nothing;
#  - the include layers: a file of src/ includes only its own layer and the
#    layers below it, never a folder above its own;
#  - ARCHITECTURE.md names every folder of src/.
# Prints each breach and exits with 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers of src/, highest first. A folder includes folders of its own
# layer and of the layers after it.
layers=(
  "main.cpp"
  "app"
  "views handlers shell"
  "model net platform"
  "config support"
)

status=0
breach() {
  echo "check: $*" >&2
  status=1
}

# Format.
mapfile -t sources < <(git ls-files -- '*.cpp' '*.hpp' ':!third_party/*')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/check-format.$$; then
  breach "format: run clang-format -i on these files:"
  grep -oE '^[^:]+\.(cpp|hpp)' /tmp/check-format.$$ | sort -u | sed 's/^/  /' >&2
fi
rm -f /tmp/check-format.$$

# Include layers.
declare -A rank=()
for index in "${!layers[@]}"; do
  for folder in ${layers[$index]}; do rank[$folder]=$index; done
done
while IFS= read -r file; do
  relative=${file#src/}
  top=${relative%%/*}
  own=${rank[$top]:-}
  if [ -z "$own" ]; then
    breach "$file: src/$top is in no layer (scripts/check.sh lists them)"
    continue
  fi
  folder=$(dirname "$relative")
  while IFS= read -r included; do
    target=${included%%/*}
    [ "$target" = "$included" ] && continue  # a file of the same folder, by name
    other=${rank[$target]:-}
    if [ -z "$other" ]; then
      continue  # outside src/: a library's or a generated header
    elif ((other < own)); then
      breach "$file includes $included: $target is a layer above $top"
    elif [ "$folder" != . ] && [ "$(dirname "$included")" != "$folder" ] &&
      [[ "$folder/" == "$(dirname "$included")/"* ]]; then
      breach "$file includes $included: a folder above its own"
    fi
  done < <(sed -nE 's/^#include "([^"]+)".*/\1/p' "$file")
done < <(git ls-files -- 'src/*.cpp' 'src/*.hpp')

# Every folder of src/ in ARCHITECTURE.md.
while IFS= read -r folder; do
  grep -qF "${folder#src/}/" ARCHITECTURE.md || breach "ARCHITECTURE.md does not name $folder/"
done < <(git ls-files -- 'src/*' | xargs -n1 dirname | sort -u | grep -v '^src$')

exit $status
