#!/bin/sh
# Installs the Debian packages the build and the tests need (or those named as
# arguments), and nothing when all are present.
set -e
PACKAGES="${*:-cmake make g++ pkg-config libgtest-dev libncurses-dev libsdl2-dev tmux xvfb clang libclang-rt-14-dev}"
missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" = 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q $missing
