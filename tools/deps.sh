#!/bin/sh
# Installs the Debian packages the build needs, listed one per line in
# tools/packages/*.list (a list per concern, so each stays small): every
# list, or with "library" only what the library itself needs
# (tools/packages/library.list). As root it runs apt-get; otherwise it stops
# and prints the line to run.
#   sh tools/deps.sh [library]
set -e
cd "$(dirname "$0")/.."
lists=tools/packages/*.list
[ "${1:-}" = library ] && lists=tools/packages/library.list
PACKAGES=$(cat $lists | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $missing >/dev/null
else
  echo "missing packages; run:"
  echo "  sudo apt-get install -y$missing"
  exit 1
fi
