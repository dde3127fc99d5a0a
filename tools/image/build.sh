#!/usr/bin/env bash
# The dedicated server as an OCI image made from Debian's packages only: mmdebstrap builds a small
# root file system from this machine's apt sources with the libraries the server links, the installed
# server and its assets go in, and `podman import` makes the image (docs/packaging.md). Run as root.
#
#   tools/image/build.sh [OUT_DIR]     (default: build/image; VELKOR_BUILD_DIR moves it with the build)
#
# Leaves OUT_DIR/velkor-server-rootfs.tar, and with podman the image velkor-server:VERSION (also saved
# as OUT_DIR/velkor-server-oci.tar). Without a working podman it says how to import the tarball elsewhere.
set -euo pipefail
cd "$(dirname "$0")/../.."

out=$(realpath -m "${1:-${VELKOR_BUILD_DIR:-build}/image}")
version=$(sed -n 's/^project(Velkor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
tag=${VELKOR_IMAGE_TAG:-velkor-server:$version}
port=5555
uid=10000
# Where the server lives inside the image; the assets are found next to it (PREFIX/share/velkor/assets).
prefix=/usr/local
# apt: the Essential:yes packages and apt, smaller than minbase (which adds every Priority:required one).
variant=${VELKOR_IMAGE_VARIANT:-apt}

[ "$(id -u)" -eq 0 ] || { echo "build.sh: run as root (mmdebstrap's root mode, apt-get)" >&2; exit 1; }

# The tools are the operator's, not the build's: installed here when missing.
need=()
command -v mmdebstrap >/dev/null || need+=(mmdebstrap)
command -v podman >/dev/null || need+=(podman)
if [ ${#need[@]} -gt 0 ]; then
  echo "build.sh: installing ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap
  # The rootfs tarball is worth having even where podman does not install.
  [ " ${need[*]} " = *" podman "* ] &&
    { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends podman ||
      echo "build.sh: podman did not install; the tarball is still made" >&2; }
fi

mkdir -p "$out"
stage="$out/stage"
rm -rf "$stage"
DESTDIR="$stage" ./velkor.sh install "$prefix"
server="$stage$prefix/bin/velkor-server"

# The Debian packages of the shared libraries the server links (usr-merged paths may be recorded under
# /lib or /usr/lib).
owner() {
  local f=$1
  dpkg -S "$f" 2>/dev/null || dpkg -S "$(realpath "$f")" 2>/dev/null || dpkg -S "${f#/usr}" 2>/dev/null ||
    dpkg -S "/usr$f" 2>/dev/null
}
packages=()
while read -r lib; do
  pkg=$(owner "$lib" | head -n 1 | cut -d: -f1) || true
  [ -n "$pkg" ] || { echo "build.sh: no package holds $lib" >&2; exit 1; }
  packages+=("$pkg")
done < <(ldd "$server" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}')
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
echo "build.sh: runtime packages: ${packages[*]}"

# This machine's apt sources, so the libraries match the ones the server was built against.
sources=()
[ -s /etc/apt/sources.list ] && sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$f" ] && sources+=("$f")
done
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")

rootfs="$out/velkor-server-rootfs.tar"
rm -f "$rootfs"
mmdebstrap --variant="$variant" --include="$(IFS=,; echo "${packages[*]}")" \
  --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/info/*' \
  --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
  --dpkgopt='path-include=/usr/share/doc/*/copyright' \
  --customize-hook="mkdir -p \"\$1$prefix/bin\" \"\$1$prefix/share/velkor/assets\"" \
  --customize-hook="copy-in '$server' $prefix/bin" \
  --customize-hook="sync-in '$stage$prefix/share/velkor/assets' $prefix/share/velkor/assets" \
  --customize-hook="echo 'velkor:x:$uid:$uid:Velkor server:/nonexistent:/usr/sbin/nologin' >>\"\$1/etc/passwd\"" \
  --customize-hook="echo 'velkor:x:$uid:' >>\"\$1/etc/group\"" \
  --customize-hook='rm -rf "$1/var/cache/apt/"* "$1/var/lib/apt/lists/"*' \
  "$suite" "$rootfs" "${sources[@]}"
echo "build.sh: root file system $rootfs ($(du -h "$rootfs" | cut -f1))"

# The server's own default port is the one exposed; arguments after the image name go to the server.
changes=("ENTRYPOINT [\"$prefix/bin/velkor-server\"]" "EXPOSE $port/udp" "USER $uid:$uid" "WORKDIR /"
  "STOPSIGNAL SIGTERM")
change_args=()
for c in "${changes[@]}"; do change_args+=(--change "$c"); done
import_hint() {
  echo "build.sh: import it where podman works:" >&2
  printf '  podman import' >&2
  printf " --change '%s'" "${changes[@]}" >&2
  printf ' %s %s\n' "$(basename "$rootfs")" "$tag" >&2
}
if ! command -v podman >/dev/null; then
  import_hint
  exit 0
fi
if ! podman import "${change_args[@]}" "$rootfs" "$tag"; then
  echo "build.sh: podman import failed here" >&2
  import_hint
  exit 0
fi
rm -f "$out/velkor-server-oci.tar"
podman save --format oci-archive -o "$out/velkor-server-oci.tar" "$tag"
echo "build.sh: image $tag ($(podman image inspect --format '{{.Size}}' "$tag") bytes), saved as $out/velkor-server-oci.tar"
echo "build.sh: run it: podman run --rm -p $port:$port/udp $tag [-name NAME -url HOST:PORT/velkor-support ...]"
