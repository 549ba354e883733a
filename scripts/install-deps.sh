#!/usr/bin/env bash
# Installs the build and test dependencies from Debian packages.
# Safe to run more than once; skips apt entirely when everything is present.
set -euo pipefail

packages=(build-essential cmake libboost-dev libboost-filesystem-dev libboost-system-dev libgtest-dev
          libcli11-dev nlohmann-json3-dev nettle-dev slurm-wlm munge)
# Analysis tools (tools/) and their tests: Debian's Python 3 stack and base R.
packages+=(python3-pandas python3-numpy python3-matplotlib python3-pytest r-base-core)
# edaphon export --netcdf, and reading its files back in the tests; venv,
# pip and wheel for installing tools/ as a package in the tests.
packages+=(libnetcdf-dev python3-netcdf4 python3-xarray python3-venv python3-pip python3-wheel r-cran-ncdf4)
# The fuzz driver of run_params.
packages+=(python3)
# Counter-based random streams of the parallel schedule (header-only).
packages+=(librandom123-dev)
# The report pages: the server of `edaphon view`, and the browser their tests drive.
packages+=(libcpp-httplib-dev pkg-config chromium)
# Node.js and npm bundle the pages (web/); a Node.js already installed is kept.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The npm packages of the report pages, exactly as the lockfile pins them;
# again only when the lockfile changed. Tests use Debian's chromium: no
# browser is downloaded.
web="$(cd "$(dirname "$0")/../web" && pwd)"
if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
  (cd "$web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi
