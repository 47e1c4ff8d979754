#!/usr/bin/env bash
# Installs the Debian packages that building and testing tarnvue need; with
# --fuzz also the fuzzing toolchain of `make fuzz`.
# Idempotent: packages already present are skipped, so a warm machine pays nothing.
set -euo pipefail

PACKAGES=(
  cmake g++ make ccache pkg-config
  duktape-dev  # the engine's amalgamated source in /usr/share/duktape, built by cmake/Duktape.cmake
  nlohmann-json3-dev libre2-dev libzip-dev zlib1g-dev libpugixml-dev
  libcurl4-openssl-dev  # its headers; the library it brings is loaded at run time when a usage report is sent
  libssl-dev libutf8proc-dev
  libgtest-dev libbenchmark-dev
  python3
  python3-openpyxl  # test only: writes one XLSX fixture that the reader is cross-checked against
  python3-xlsxwriter  # test only: writes the template bases that the structural-edit tests edit
)
if [ "${1:-}" = "--fuzz" ]; then
  # `make fuzz` only: libFuzzer and the sanitizers come with clang; their
  # runtimes (libclang_rt.fuzzer, .asan, .ubsan) are in libclang-rt-14-dev.
  # `make test` does not need them: it replays the corpora with g++.
  PACKAGES+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
