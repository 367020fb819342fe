#!/bin/sh
# Installs a build into a staging directory, stripped, and checks what
# lands there: the program, which runs, and its manual page,
# which renders without a warning. Usage: install_test.sh CMAKE BUILD-DIRECTORY
set -eu
cmake=$1
build=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

"$cmake" --install "$build" --prefix "$stage" --strip >/dev/null

found=$(cd "$stage" && find . -type f | sort | tr '\n' ' ')
expected="./bin/bisestile ./share/man/man1/bisestile.1 "
if [ "$found" != "$expected" ]; then
	echo "installed: $found"
	echo "expected:  $expected"
	exit 1
fi
test -x "$stage/bin/bisestile"
out=$(printf '2000\nn' | "$stage/bin/bisestile")
case $out in
*"L'anno inserito e' bisestile ! "*) ;;
*) echo "the installed program did not say 2000 is a leap year"; exit 1 ;;
esac

if ! command -v man >/dev/null; then
	echo "man is not installed: the manual page is not rendered"
	exit 77
fi
# One rendering gives both the page and its warnings.
page="$stage/share/man/man1/bisestile.1"
shown=$(MANWIDTH=80 man --warnings -l "$page" 2>"$stage/warnings")
if [ -s "$stage/warnings" ]; then
	cat "$stage/warnings"
	exit 1
fi
case $shown in
BISESTILE\(1\)*) ;;
*) echo "the manual page does not render"; exit 1 ;;
esac
