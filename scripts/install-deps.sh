#!/bin/sh
# Installs the Debian packages the build and the tests need (or those named as
# arguments), and nothing when all are present; then the page's npm packages
# (web/package-lock.json) when they are missing or out of date.
set -e
PACKAGES="${*:-cmake make g++ pkg-config libgtest-dev libncurses-dev libsdl2-dev tmux xvfb clang libclang-rt-14-dev emscripten chromium nodejs}"
missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
# Debian's nodejs comes without npm; other builds of nodejs bring their own.
if [ -z "$*" ] && ! command -v npm >/dev/null 2>&1; then missing="$missing npm"; fi
if [ "$(id -u)" = 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi
if [ -n "$missing" ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q $missing
fi
[ -n "$*" ] && exit 0
web="$(dirname "$0")/../web"
stamp="$web/node_modules/.package-lock.json"
if [ ! -f "$stamp" ] || [ "$web/package-lock.json" -nt "$stamp" ]; then
    (cd "$web" && npm ci --no-audit --no-fund)
fi
