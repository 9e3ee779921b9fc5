#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under wine64, quietly, in a wine prefix of its own
# (WINEPREFIX, else one per user under the temporary directory), made on
# first use. Test runs start many programs at once: one of them makes it.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/colorraster-wine-$(id -u)}"
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || "$1" wineboot -i > /dev/null 2>&1' sh "$wine"
fi
exec "$wine" "$@"
