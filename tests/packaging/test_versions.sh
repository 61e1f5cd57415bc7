#!/usr/bin/env bash
# test_versions.sh SOURCE_DIR VERSION: the places that repeat project()'s version agree with it:
# the newest entries of debian/changelog (its upstream part), CHANGELOG.md and the AppStream
# releases. Quick, and without the packaging tools, so that a version bump that forgets one
# fails in every test run, not only in the package build (which stops on the changelog, too).
set -uo pipefail
src="${1:?source folder}"
version="${2:?version}"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

first="$(head -n 1 "$src/debian/changelog")"
if [[ ! "$first" =~ ^subclock\ \(([^\)]+)\)\  ]]; then
    fail "debian/changelog does not start with an entry of subclock: $first"
else
    debian_version="${BASH_REMATCH[1]}"
    upstream="${debian_version#*:}"
    upstream="${upstream%-*}"
    [ "$upstream" = "$version" ] ||
        fail "debian/changelog's newest entry is $debian_version, project() is at $version: add an entry"
fi

newest="$(sed -n 's/^## \([0-9][^ ]*\) (.*/\1/p' "$src/CHANGELOG.md" | head -n 1)"
[ "$newest" = "$version" ] || fail "CHANGELOG.md's newest entry is '$newest', project() is at $version"

metainfo="$src/packaging/io.github.subclock.Subclock.metainfo.xml"
release="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)"
[ "$release" = "$version" ] || fail "the AppStream file's newest release is '$release', project() is at $version"

[ $failures -eq 0 ] || exit 1
echo "versions agree: $version"
