#!/usr/bin/env bash
# Installs what the HTML acceptance tests run: Java for the W3C Nu HTML
# checker, Chromium for the script and policy checks, openssl for the policy
# check's local https stand-in, and from npm the checker itself (vnu-jar)
# and the accessibility rules run inside Chromium (axe-core), into the
# repo's own node_modules. Idempotent: apt and npm
# are asked only when something is missing.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Asked for by command, not by package: a Java from another package serves.
missing=()
command -v java >/dev/null || missing+=(default-jre-headless)
command -v chromium >/dev/null || missing+=(chromium)
command -v openssl >/dev/null || missing+=(openssl)
if ((${#missing[@]})); then bash "$ROOT/scripts/setup.sh" "${missing[@]}"; fi

if [[ ! -f $ROOT/node_modules/vnu-jar/build/dist/vnu.jar || ! -f $ROOT/node_modules/axe-core/axe.min.js ]]; then
  echo "install-html-tools: installing vnu-jar and axe-core"
  # The lock file pins the checker; without one (first run) npm writes it.
  if [[ -f $ROOT/package-lock.json ]]; then
    (cd "$ROOT" && npm ci --no-audit --no-fund --ignore-scripts)
  else
    (cd "$ROOT" && npm install --no-audit --no-fund --ignore-scripts)
  fi
fi
