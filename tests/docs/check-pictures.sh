#!/usr/bin/env bash
# check-pictures.sh SNAPSHOT: docs/pictures.sh still makes the manual's pictures, and every picture
# the manual and the README show is one the script makes and one the repository holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "check-pictures: $*" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

BRASK_SNAPSHOT=$1 "$root/docs/pictures.sh" "$out/pictures" || fail "docs/pictures.sh failed"

named=$(grep -oh 'pictures/[A-Za-z0-9_-]*\.png' "$root/docs/manual.md" "$root/README.md" | sed 's|^pictures/||' | sort -u)
[ -n "$named" ] || fail "the manual shows no picture"
for picture in $named; do
    [ -s "$out/pictures/$picture" ] || fail "docs/pictures.sh does not make $picture"
    [ -s "$root/docs/pictures/$picture" ] || fail "docs/pictures/$picture is not in the repository"
done
# No picture left behind that the script no longer makes.
for committed in "$root"/docs/pictures/*.png; do
    [ -s "$out/pictures/$(basename "$committed")" ] || fail "docs/pictures.sh no longer makes $(basename "$committed")"
done
echo "pictures: $(wc -w <<<"$named") named in the manual and the README, all made by docs/pictures.sh"
