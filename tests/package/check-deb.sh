#!/usr/bin/env bash
# Checks the Debian package that scripts/package made, as a user would meet it:
#   check-deb.sh DIST VERSION SAMPLE ESIG_DIR BUILT_TESSOR
# the file list (dpkg-deb --contents) and the control fields; then the package extracted
# (dpkg-deb -x): its tessor prints the version, analyses SAMPLE and, without --esig, finds
# the signature files where it installed them (the same matches as BUILT_TESSOR with
# --esig ESIG_DIR); the manual page renders and names every option of --help.
# Exits 77 (skipped) when there is no package, unless TESSOR_REQUIRE_PACKAGES is set.
set -euo pipefail
dist=$1 version=$2 sample=$3 esig=$4 built=$5
deb="$dist/tessor_${version}_amd64.deb"
if [ ! -f "$deb" ]; then
  [ -n "${TESSOR_REQUIRE_PACKAGES:-}" ] && { echo "no $deb: run scripts/package" >&2; exit 1; }
  echo "no $deb (scripts/package makes it): skipped"
  exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/tessor-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in ./usr/bin/tessor ./usr/share/tessor/esig/sample.esig ./usr/share/tessor/esig/sample64.esig \
            ./usr/share/tessor/tessor.schema.json ./usr/share/man/man1/tessor.1.gz; do
  grep -qx -- "$path" <<<"$contents" || fail "$path is not in the package"
done
[ "$(dpkg-deb -f "$deb" Package)" = tessor ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libssl3; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" "$work/root"
tessor="$work/root/usr/bin/tessor"
[ "$("$tessor" --version)" = "tessor $version" ] || fail "--version: $("$tessor" --version)"
# Stripped: no symbol table left.
if nm "$tessor" >/dev/null 2>&1 && [ -n "$(nm "$tessor" 2>/dev/null)" ]; then fail "the program keeps its symbols"; fi
"$tessor" "$sample" >"$work/default.txt" || fail "the analysis of $sample"
grep -q '^== ' "$work/default.txt" || fail "no pages printed"
"$tessor" --page esig --format tsv "$sample" >"$work/installed-esig.tsv"
"$built" --page esig --format tsv --esig "$esig" "$sample" >"$work/expected-esig.tsv"
"$built" --page esig --format tsv --esig "$work" "$sample" >"$work/no-esig.tsv"
cmp -s "$work/installed-esig.tsv" "$work/no-esig.tsv" && fail "the sample matches no signature: nothing shown"
cmp "$work/installed-esig.tsv" "$work/expected-esig.tsv" || fail "the installed signature files are not found"

man -l "$work/root/usr/share/man/man1/tessor.1.gz" >"$work/man.txt" 2>"$work/man.err" || fail "man: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man warns: $(cat "$work/man.err")"
grep -q "Tessor $version" "$work/man.txt" || fail "the manual page lacks the version"
for section in SYNOPSIS OPTIONS "EXIT STATUS" JSON; do
  grep -q "^$section" "$work/man.txt" || fail "the manual page lacks $section"
done
for option in $("$tessor" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" "$work/man.txt" || fail "the manual page lacks $option"
done
echo "package $deb: all checks passed"
