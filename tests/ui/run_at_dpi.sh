#!/usr/bin/env bash
# Runs the window tests HighDpi.* under wine64 in a Wine prefix of their own whose display
# has another DPI: run_at_dpi.sh PROGRAM DPI SOURCE_DIR. Wine reads the DPI
# (HKCU\Control Panel\Desktop, LogPixels) as a program starts, so the prefix is set up
# before the test program runs; the display is the caller's (the tests' Xvfb).
set -euo pipefail
program=$1
dpi=$2
top=$3
wine=/usr/lib/wine/wine64
prefix=$(mktemp -d /tmp/tessor-dpi.XXXXXX)
export WINEPREFIX=$prefix WINEDEBUG=-all
cleanup() { /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"; }
trap cleanup EXIT
/usr/lib/wine/wineserver -p
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
# A crash fails the test (as in scripts/test): no crash debugger.
aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
"$wine" reg add "$aedebug" /v Debugger /d "" /f >/dev/null
"$wine" reg add "$aedebug" /v Auto /d 1 /f >/dev/null
"$top/scripts/wine-desktop-ready" 60
TESSOR_EXPECT_DPI=$dpi "$wine" "$program" --gtest_filter='HighDpi.*' --gtest_brief=1
