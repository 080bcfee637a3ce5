#!/usr/bin/env bash
# Installs what the acceptance tests run: Java for the W3C Nu HTML checker,
# Chromium for the script and policy checks, openssl for the policy check's
# local https stand-in, Node.js, and the npm packages pinned by
# package-lock.json (the checker vnu-jar; axe-core, whose accessibility
# rules run inside Chromium; typescript, react, react-dom, their types,
# svelte and happy-dom for the ecosystem checks) into the
# repo's own node_modules. Idempotent: apt is asked only when a command is
# missing, npm only when node_modules was not installed from this lock file.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Asked for by command, not by package: a Java from another package serves.
missing=()
command -v java >/dev/null || missing+=(default-jre-headless)
command -v chromium >/dev/null || missing+=(chromium)
command -v openssl >/dev/null || missing+=(openssl)
command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then bash "$ROOT/scripts/setup.sh" "${missing[@]}"; fi
# happy-dom needs Node.js 20 or later.
if (($(node -p 'process.versions.node.split(".")[0]') < 20)); then
  echo "install-html-tools: Node.js $(node --version) is too old: the checks need 20 or later" >&2
  exit 1
fi

# The lock file's hash, kept in node_modules once npm ci has installed it.
stamp=$ROOT/node_modules/.vell-lock-sha256
wanted=$(sha256sum "$ROOT/package-lock.json" | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$wanted" ]]; then
  echo "install-html-tools: installing the npm packages of package-lock.json"
  (cd "$ROOT" && npm ci --no-audit --no-fund --ignore-scripts)
  echo "$wanted" >"$stamp"
fi
