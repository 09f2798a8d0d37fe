#!/usr/bin/env bash
# Checks the Windows zips that scripts/package made, as a user would meet them:
#   check-windows-zips.sh DIST VERSION SAMPLE64 ESIG_DIR FIND_MAIN_WINDOW ICON
# Each zip unpacks to one folder Tessor with the programs, esig, Plugin and the usage
# notes (GBK, CR LF); the programs and the plugin are stripped (their debug information
# is in the -debug zip, linked by .gnu_debuglink) and import only system DLLs; their
# version resources and icon, read back with the unpacked 64-bit tessor-cli.exe, are
# the project's; that tessor-cli.exe runs under wine64 and finds its signature files
# beside it; and the unpacked 64-bit tessor.exe opens its window.
# Runs under the win64 tests' Wine prefix and display. Exits 77 (skipped) when there are
# no zips, unless TESSOR_REQUIRE_PACKAGES is set.
set -euo pipefail
dist=$1 version=$2 sample64=$3 esig=$4 find_window=$5 icon=$6
wine=${TESSOR_WINE:-/usr/lib/wine/wine64}
if [ ! -f "$dist/tessor-$version-win64.zip" ] || [ ! -f "$dist/tessor-$version-win32.zip" ]; then
  [ -n "${TESSOR_REQUIRE_PACKAGES:-}" ] && { echo "no zips in $dist: run scripts/package" >&2; exit 1; }
  echo "no zips in $dist (scripts/package makes them): skipped"
  exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/tessor-zips.XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

# The DLLs a Windows program may import without shipping them.
system_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|ole32|oleaut32|advapi32|msvcrt|bcrypt|crypt32|uuid|shlwapi|uxtheme|gdiplus|version|imm32|winmm|msimg32|dwmapi|shcore|ws2_32)\.dll$'
expected_entries=$(printf '%s\n' Tessor/ Tessor/Plugin/ Tessor/Plugin/hello.dll Tessor/esig/ Tessor/esig/sample.esig \
  Tessor/esig/sample64.esig Tessor/tessor-cli.exe Tessor/tessor.exe Tessor/使用说明.txt | LC_ALL=C sort)

for arch in win32 win64; do
  case $arch in
    win32) objdump=i686-w64-mingw32-objdump ;;
    win64) objdump=x86_64-w64-mingw32-objdump ;;
  esac
  zip="$dist/tessor-$version-$arch.zip"
  entries=$(unzip -Z1 "$zip" | LC_ALL=C sort)
  [ "$entries" = "$expected_entries" ] || fail "$arch: the zip holds:
$entries"
  # Names stored as UTF-8 and flagged so (general purpose bit 11), for Explorer and 7-Zip.
  python3 - "$zip" <<'PY' || fail "$arch: a non-ASCII name is not flagged as UTF-8"
import sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    if not info.filename.isascii() and not info.flag_bits & 0x800:
        sys.exit(1)
PY
  mkdir -p "$work/$arch" "$work/$arch-debug"
  unzip -q "$zip" -d "$work/$arch"
  unzip -q "$dist/tessor-$version-$arch-debug.zip" -d "$work/$arch-debug"
  folder="$work/$arch/Tessor"

  notes="$folder/使用说明.txt"
  iconv -f GBK -t UTF-8 "$notes" >"$work/notes.txt" || fail "$arch: the usage notes are not GBK"
  lines=$(wc -l <"$notes")
  [ "$lines" -gt 10 ] && [ "$(grep -c $'\r$' "$notes")" = "$lines" ] || fail "$arch: the usage notes' lines do not all end in CR LF"
  grep -q "Tessor 静态分析工具 $version" "$work/notes.txt" || fail "$arch: the usage notes lack the version"
  grep -q 'esig' "$work/notes.txt" && grep -q 'Plugin' "$work/notes.txt" || fail "$arch: the usage notes do not say where signatures and plugins go"

  for file in tessor.exe tessor-cli.exe Plugin/hello.dll; do
    headers=$("$objdump" -h "$folder/$file")
    grep -q ' \.debug_' <<<"$headers" && fail "$arch/$file keeps debug sections"
    grep -q ' \.gnu_debuglink' <<<"$headers" || fail "$arch/$file does not name its debug file"
    "$objdump" -h "$work/$arch-debug/Tessor/$file.debug" | grep -q ' \.debug_info' ||
      fail "$arch/$file.debug holds no debug information"
    while read -r dll; do
      grep -Eqi "$system_dlls" <<<"$dll" || fail "$arch/$file imports $dll, which Windows does not have"
    done < <("$objdump" -p "$folder/$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
  done
done

# The unpacked 64-bit command-line tool, run as a user would.
cli="$work/win64/Tessor/tessor-cli.exe"
run_cli() { WINEDEBUG=-all "$wine" "$cli" "$@" 2>/dev/null | tr -d '\r'; }
[ "$(run_cli --version)" = "tessor $version" ] || fail "tessor-cli.exe --version: $(run_cli --version)"
sample=$(winpath "$sample64")
run_cli --page esig --format tsv "$sample" >"$work/beside.tsv"
run_cli --page esig --format tsv --esig "$(winpath "$esig")" "$sample" >"$work/expected.tsv"
run_cli --page esig --format tsv --esig "$(winpath "$work")" "$sample" >"$work/none.tsv"
cmp -s "$work/expected.tsv" "$work/none.tsv" && fail "the sample matches no signature: nothing shown"
cmp "$work/beside.tsv" "$work/expected.tsv" || fail "tessor-cli.exe does not find esig beside it"

# Version resources and icon, read back with Tessor's own resource reader.
for arch in win32 win64; do
  for entry in "tessor.exe|Tessor 静态分析工具" "tessor-cli.exe|Tessor 静态分析工具 (命令行)" \
               "Plugin/hello.dll|Tessor 示例插件"; do
    file=${entry%%|*} description=${entry#*|}
    name=$(basename "$file")
    run_cli --page version --format tsv "$(winpath "$work/$arch/Tessor/$file")" >"$work/version.tsv"
    for row in "FileDescription	$description" "ProductName	Tessor" "ProductVersion	$version" \
               "FileVersion	$version.0" "OriginalFilename	$name" "CompanyName	" "LegalCopyright	"; do
      grep -q "^$row" "$work/version.tsv" || fail "$arch/$file: no version row \"$row\"; got:
$(cat "$work/version.tsv")"
    done
  done
  rm -rf "$work/res"
  run_cli --export-resources "$(winpath "$work/res")" "$(winpath "$work/$arch/Tessor/tessor.exe")" >/dev/null
  group=$(ls "$work/res" | grep '^RT_GROUP_ICON_' | head -n 1)
  [ -n "$group" ] || fail "$arch/tessor.exe has no icon group"
  cmp "$work/res/$group" "$icon" || fail "$arch/tessor.exe's icon is not the project's"
done

# The unpacked 64-bit program opens its window on the sample.
caption=$(WINEDEBUG=-all "$wine" "$find_window" "$(winpath "$work/win64/Tessor/tessor.exe")" TessorMainWindow "$sample" | tr -d '\r') ||
  fail "the unpacked tessor.exe shows no window"
case $caption in
  Tessor静态逆向*) ;;
  *) fail "the window's caption is \"$caption\"" ;;
esac
echo "zips of $version: all checks passed"
