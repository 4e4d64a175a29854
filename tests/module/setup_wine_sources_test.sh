#!/bin/bash
# The backports entry that setup-wine.sh would add, found in sample apt
# configurations: it must come from the entry that serves the release, keep
# that entry's address and options, and be refused when there is none.
# Nothing of this machine's own apt configuration is read or changed.
# Usage: setup_wine_sources_test.sh PATH_TO_setup-wine.sh
set -euo pipefail

script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME APT_DIR EXPECTED_OUTPUT: the script prints exactly that.
expect() {
  local name=$1 apt_dir=$2 expected=$3 actual
  if ! actual=$("$script" --backports-source bookworm "$apt_dir" 2>&1); then
    echo "FAIL $name: exit status $?, output: $actual"
    failures=$((failures + 1))
  elif [ "$actual" != "$expected" ]; then
    printf 'FAIL %s:\n--- expected\n%s\n--- actual\n%s\n' "$name" "$expected" "$actual"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# expect_none NAME APT_DIR: the script finds nothing and says so.
expect_none() {
  local name=$1 apt_dir=$2 actual status=0
  actual=$("$script" --backports-source bookworm "$apt_dir" 2>&1) || status=$?
  if [ "$status" -ne 1 ] || [[ $actual != *"no apt source under $apt_dir serves bookworm"* ]]; then
    echo "FAIL $name: status $status, output: $actual"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# One-line entries behind a local mirror, with options in brackets; the
# security and updates suites and source entries come first and are passed.
dir=$scratch/one-line
mkdir -p "$dir/sources.list.d"
cat > "$dir/sources.list" << 'EOF'
# deb http://commented.example/debian bookworm main
deb http://mirror.local/debian-security bookworm-security main
deb-src http://mirror.local/debian bookworm main
deb http://mirror.local/debian bookworm-updates main
deb [ arch=amd64,i386 signed-by=/etc/apt/keyrings/local.gpg ] http://mirror.local/debian bookworm main contrib # the release
EOF
expect one-line "$dir" "list
deb [ arch=amd64,i386 signed-by=/etc/apt/keyrings/local.gpg ] http://mirror.local/debian bookworm-backports main"

# No sources.list; a .list file in the folder serves it, without options.
dir=$scratch/list-file
mkdir -p "$dir/sources.list.d"
echo 'deb file:/srv/mirror bookworm main' > "$dir/sources.list.d/local.list"
expect list-file "$dir" "list
deb file:/srv/mirror bookworm-backports main"

# deb822: a disabled stanza and a source-only one first; the stanza that
# serves the release keeps its fields, an inline key included, and gets the
# backports suite and component.
dir=$scratch/deb822
mkdir -p "$dir/sources.list.d"
cat > "$dir/sources.list.d/debian.sources" << 'EOF'
Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://sources.example/debian
Suites: bookworm
Components: main

# the release, with the updates suite in the same stanza
Types: deb deb-src
URIs: https://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main non-free-firmware
Architectures: amd64 i386
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----
EOF
expect deb822 "$dir" "sources
Types: deb
URIs: https://mirror.example/debian
Architectures: amd64 i386
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----
Suites: bookworm-backports
Components: main"

# Only other releases and suites: nothing to add beside.
dir=$scratch/none
mkdir -p "$dir/sources.list.d"
cat > "$dir/sources.list" << 'EOF'
deb http://mirror.local/debian trixie main
deb http://mirror.local/debian-security bookworm-security main
deb-src http://mirror.local/debian bookworm main
EOF
printf 'Types: deb\nURIs: http://x.example/debian\nSuites: bookworm\nEnabled: no\n' \
  > "$dir/sources.list.d/off.sources"
expect_none none "$dir"
expect_none missing-folder "$scratch/does-not-exist"

[ "$failures" -eq 0 ]
