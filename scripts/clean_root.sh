# A clean Debian 12 root for the checks that install packages as a user would (sourced):
#   source scripts/clean_root.sh; begin_clean_root_check NAME; enter_clean_root CACHE; in_root COMMAND...
# The root is made once with mmdebstrap from this machine's apt sources and kept as a tarball in
# CACHE, with apt's package lists and downloaded packages beside it, so later runs fetch only
# what changed; each run unpacks a fresh copy into memory ($root), unmounted when the shell exits.
# Needs root (mmdebstrap, chroot, mounts).

clean_root_suite=bookworm

# Starts the check NAME, which is skipped (the shell ends with 0) when not run as root.
begin_clean_root_check() {
  clean_root_check=$1
  if [ "$(id -u)" -ne 0 ]; then
    echo "$clean_root_check: skipped, installing packages into a clean root needs root" >&2
    exit 0
  fi
  clean_root_started=$SECONDS
}

# What the check is doing, with its name and the seconds since it began.
say() { echo "$clean_root_check: $* [$((SECONDS - clean_root_started)) s]" >&2; }

# The machine's own apt sources, as files mmdebstrap copies into the root.
machine_apt_sources() {
  [ -n "$(grep -v '^\s*\(#\|$\)' /etc/apt/sources.list 2>/dev/null || true)" ] && echo /etc/apt/sources.list
  local file
  for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && echo "$file"
  done
  return 0
}

make_clean_root_tarball() {  # make_clean_root_tarball TARBALL
  [ -f "$1" ] && return 0
  say "making a clean Debian 12 root (once per build tree)…"
  local sources
  mapfile -t sources < <(machine_apt_sources)
  mmdebstrap --quiet --variant=apt --mode=root --format=tar "$clean_root_suite" "$1.part" "${sources[@]}"
  mv "$1.part" "$1"
}

# The packages this machine's apt has downloaded (for scripts/deps.sh, most often) are linked
# into the cache, so the root need not fetch them again; apt checks each against its hash.
share_machine_downloads() {  # share_machine_downloads CACHE
  cp --no-clobber --link /var/cache/apt/archives/*.deb "$1/archives/" 2>/dev/null || true
}

clean_root_mounted=()
leave_clean_root() {
  local i
  for (( i=${#clean_root_mounted[@]}-1; i>=0; i-- )); do
    umount "${clean_root_mounted[i]}" 2>/dev/null || umount --lazy "${clean_root_mounted[i]}"
  done
  rmdir "$root"
}

mount_in_root() {  # mount_in_root TARGET MOUNT-ARGUMENTS...
  local target=$root$1; shift
  mount "$@" "$target"
  clean_root_mounted+=("$target")
}

enter_clean_root() {  # enter_clean_root CACHE
  local cache=$1 tarball=$1/$clean_root_suite-apt.tar
  mkdir -p "$cache/archives/partial" "$cache/lists/partial"
  make_clean_root_tarball "$tarball"
  share_machine_downloads "$cache"
  # The root lives in memory: unpacking and dpkg are quick there, and unmounting it is the
  # whole clean-up.
  root=$(mktemp -d "$cache/root.XXXXXX")
  trap leave_clean_root EXIT
  trap 'exit 143' TERM INT HUP  # a stopped run unmounts too
  mount_in_root "" -t tmpfs -o size=6g,mode=755 clean-debian-root
  tar -C "$root" -xf "$tarball"
  # What dpkg writes is thrown away after the run: no need to sync each file.
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  mount_in_root /proc -t proc proc
  mount_in_root /dev --bind /dev
  mount_in_root /dev/pts --bind /dev/pts
  mount_in_root /var/cache/apt/archives --bind "$cache/archives"
  mount_in_root /var/lib/apt/lists --bind "$cache/lists"
}

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }
