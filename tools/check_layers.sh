#!/usr/bin/env bash
# Fails when a file under src/ includes a src/ folder above its own, so the arrows run one way.
# Usage: tools/check_layers.sh [source root]   (the checkout by default)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# Lowest first; folders on one line share a level and may include one another.
levels=(
  "util"
  "diagnostics"
  "frame"
  "content"
  "network"
  "resources"
  "scripting"
  "ui effects"
  "services"
  "app"
)
# A module's binding files (*_bindings.*) sit beside it but reach the scripting helpers too.
bindings_level_of="scripting"

declare -A level
for i in "${!levels[@]}"; do
  for folder in ${levels[$i]}; do level[$folder]=$i; done
done

failures=0
for dir in "$root"/src/*/; do
  folder=$(basename "$dir")
  if [[ -z "${level[$folder]+set}" ]]; then
    echo "src/$folder: not in the layer order of $0" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "src\/([^"]+)".*/\1/' <<<"${hit#*:}")
    to=${target%%/*}
    relative=${file#"$root"/src/}
    if [[ -z "${level[$to]+set}" ]]; then
      echo "$relative includes src/$target: src/$to is not in the layer order" >&2
      failures=$((failures + 1))
      continue
    fi
    limit=${level[$folder]}
    if [[ $(basename "$file") == *_bindings.* ]] && ((level[$bindings_level_of] > limit)); then
      limit=${level[$bindings_level_of]}
    fi
    ((level[$to] <= limit)) && continue
    echo "$relative includes src/$target: src/$to is above src/$folder" >&2
    failures=$((failures + 1))
  done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"src/' "$dir" || true)
done

if ((failures > 0)); then
  echo "$failures include(s) against the layers (lowest first): ${levels[*]}" >&2
  exit 1
fi
echo "src/ layers hold: $(IFS='<'; echo "${levels[*]// /,}")"
