# Shared settings of the scripts; sourced, not run.
# Every location can be moved with its variable, so several checkouts or
# people can build side by side.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${VELL_BUILD_DIR:-$ROOT/build/release}
ASAN_DIR=${VELL_ASAN_DIR:-$ROOT/build/asan}
VENV=${VELL_VENV:-$ROOT/build/venv}
JOBS=${VELL_JOBS:-$(nproc)}
# Debian's interpreter: the venv sees its setuptools, wheel and pytest, so
# nothing is fetched from the Python index.
PYTHON=${VELL_PYTHON:-/usr/bin/python3}

# Creates the venv and installs the package into it with pip, as a user
# would; with VELL_BUILD_DIR pointing at a configured tree, pip reuses it.
install_package() {
  if [[ ! -x $VENV/bin/python ]]; then
    "$PYTHON" -m venv --system-site-packages "$VENV"
  fi
  (cd "$ROOT" && "$VENV/bin/python" -m pip install -q --no-build-isolation --no-index --no-deps \
    --force-reinstall "$@" .)
}
