#!/usr/bin/env bash
# check-package.sh DEB URI CONTENTS: the Debian package holds exactly the files listed in
# CONTENTS, its Depends were computed from the binaries, and once unpacked into a root of its own
# an LV2 host finds the plugin with its twelve parameters and brask-render runs.
set -euo pipefail
deb=$1 uri=$2 contents=$3
fail() { echo "check-package: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package $deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# Every file, and only those.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | LC_ALL=C sort > "$root/listed"
# The VST3 bundle names its folder after the machine's architecture.
sed "s|@ARCH@|$(uname -m)|" "$contents" | LC_ALL=C sort > "$root/expected"
diff -u "$root/expected" "$root/listed" || fail "the package's files differ from $(basename "$contents") (- expected, + packaged)"

# Depends: the libraries the binaries link, as dpkg-shlibdeps names them, and the libcurl the
# update check opens.
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libstdc++6 libasound2 libcurl4 libfreetype6 libgl1 libx11-6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb --field "$deb" Package)" = brask-clipper ] || fail "the package is not named brask-clipper"
[ "$(dpkg-deb --field "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"

dpkg-deb -x "$deb" "$root/fs"

# The desktop entry as desktop environments read it.
desktop-file-validate "$root/fs/usr/share/applications/brask-clipper.desktop"

# An LV2 host's view of the unpacked bundle: the plugin, from this root, with its parameters.
export LV2_PATH="$root/fs/usr/lib/lv2"
lv2info "$uri" > "$root/lv2info.txt" || fail "lv2info does not find $uri under $LV2_PATH"
# -p writes the plugin's description as lv2info read it, with the parameters it offers hosts.
lv2info -p "$root/plugin.ttl" "$uri" || fail "lv2info -p $uri"
grep -q "Name:[[:space:]]*Brask Clipper" "$root/lv2info.txt" || fail "lv2info shows no name"
grep -q "Binary:[[:space:]]*file://$root/fs/usr/lib/lv2/Brask%20Clipper.lv2/" "$root/lv2info.txt" \
    || fail "lv2info found the plugin elsewhere: $(grep Binary: "$root/lv2info.txt")"
params=$(sed -n '/patch#writable/,/;/p' "$root/plugin.ttl" | grep -o "$uri:[A-Za-z]*" | sed "s|^$uri:||" | LC_ALL=C sort | tr '\n' ' ')
[ "$params" = "ceiling delta detail drive hardLimit input on output quality shape symmetry truePeak " ] \
    || fail "expected the 12 parameters, lv2info lists: $params"

# The unpacked programs run.
"$root/fs/usr/bin/brask-render" --version | grep -q "^brask-render [0-9]" || fail "brask-render --version"
[ -x "$root/fs/usr/bin/brask-clipper" ] || fail "brask-clipper is not executable"

# man brask-render answers with every option the program knows.
page=$(zcat "$root/fs/usr/share/man/man1/brask-render.1.gz" | sed 's/\\-/-/g')
for option in $("$root/fs/usr/bin/brask-render" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$page" || fail "the manual page of brask-render lacks $option"
done

# The icons are PNGs of their theme size.
while read -r icon; do
    size=$(sed -n 's|.*/hicolor/\([0-9]*\)x[0-9]*/apps/.*|\1|p' <<<"$icon")
    [ -n "$size" ] || continue
    read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$root/fs$icon")
    [ "$(head -c 4 "$root/fs$icon" | tail -c 3)" = PNG ] && [ $(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3)) = "$size" ] \
        && [ $(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3)) = "$size" ] || fail "$icon is not a $size x $size PNG"
done < "$root/expected"

echo "package: $(basename "$deb"): $(wc -l < "$root/listed") files, $uri with 12 parameters, Depends: $depends"
