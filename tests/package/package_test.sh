#!/usr/bin/env bash
# The Debian package as an operator gets it: built by cpack from this build
# tree, checked with dpkg-deb and apt-get's simulation, unpacked with dpkg -x
# into a temporary root, and its programs, units and menu entry tried there,
# up to a first start of the installed program in an empty home folder.
#
#   tests/package/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/nimbra-package-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
show() { sed 's/^/    /' "$1" >&2; }

echo "== the package"
if ! (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  show "$work/cpack.log"; fail "cpack did not make the package"
fi
debs=("$work"/out/nimbra_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single nimbra_*.deb"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "   $(basename "$deb")"

echo "== its dependencies: the runtime libraries, fonts and trusted roots, no -dev packages"
depends=$(dpkg-deb -f "$deb" Depends)
depends_on() { tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$1"; }
for package in fonts-liberation2 fontconfig ca-certificates; do
  depends_on "$package" || fail "Depends lacks $package: $depends"
done
if grep -q -- '-dev\b' <<<"$depends"; then fail "Depends names a -dev package: $depends"; fi
# Every library the two programs load comes from a package the package
# depends on.
dpkg-deb -x "$deb" "$work/libs-root"
for lib in $(for program in nimbra nimbra-tool; do
               objdump -p "$work/libs-root/usr/bin/$program" | awk '$1 == "NEEDED" { print $2 }'
             done | sort -u); do
  owners=$( (dpkg -S "*/$lib" 2>/dev/null || true) | cut -d: -f1 | tr ',' '\n' | sed 's/^ *//' | sort -u)
  [ -n "$owners" ] || fail "no installed package has $lib"
  found=
  for owner in $owners; do depends_on "$owner" && found=1; done
  [ -n "$found" ] || fail "$lib (from $owners) is not in Depends: $depends"
done
if command -v apt-get >/dev/null; then
  apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || { show "$work/apt.log"; fail "apt-get cannot install it"; }
  grep -q '^Inst nimbra ' "$work/apt.log" || { show "$work/apt.log"; fail "apt-get would not install nimbra"; }
fi

echo "== unpacked into a temporary root"
root=$work/root
dpkg -x "$deb" "$root"
for file in usr/bin/nimbra usr/bin/nimbra-tool usr/share/applications/nimbra.desktop \
            usr/share/icons/hicolor/scalable/apps/nimbra.svg usr/lib/systemd/user/nimbra.service \
            usr/lib/systemd/user/nimbra.timer usr/share/doc/nimbra/README.md \
            usr/share/nimbra/pictures/Облачность.bmp; do
  [ -e "$root/$file" ] || fail "the package lacks /$file"
done
[ "$("$root/usr/bin/nimbra-tool" --version)" = "nimbra-tool $version" ] || fail "nimbra-tool --version"
"$root/usr/bin/nimbra" --help >"$work/help.txt" || fail "nimbra --help"
grep -q -- '--home DIR' "$work/help.txt" || fail "nimbra --help does not list --home"

echo "== the systemd units"
service=$root/usr/lib/systemd/user/nimbra.service
timer=$root/usr/lib/systemd/user/nimbra.timer
grep -qx 'ExecStart=/usr/bin/nimbra --not-after 12:00 /AUTORUN' "$service" \
  || fail "ExecStart does not start /usr/bin/nimbra --not-after 12:00 /AUTORUN"
grep -qx 'Persistent=true' "$timer" || fail "the timer is not persistent"
# systemd-analyze wants ExecStart's program to exist: it is checked where it
# was unpacked. Warnings (unknown keys, bad values) count as failures.
mkdir -p "$work/units" "$work/run"
chmod 700 "$work/run"
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$service" >"$work/units/nimbra.service"
cp "$timer" "$work/units/nimbra.timer"
if ! XDG_RUNTIME_DIR=$work/run systemd-analyze --user verify "$work/units/nimbra.service" \
       "$work/units/nimbra.timer" >"$work/verify.log" 2>&1 || [ -s "$work/verify.log" ]; then
  show "$work/verify.log"; fail "systemd-analyze verify"
fi
if command -v desktop-file-validate >/dev/null; then
  if ! desktop-file-validate "$root/usr/share/applications/nimbra.desktop" >"$work/desktop.log" 2>&1 \
       || [ -s "$work/desktop.log" ]; then
    show "$work/desktop.log"; fail "desktop-file-validate"
  fi
fi

echo "== a first start of the installed program, without a display"
home=$work/home
mkdir -p "$home"
env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/run" \
  "$root/usr/bin/nimbra" >"$work/stdout" 2>"$work/stderr" &
pid=$!
folder=$home/.local/share/nimbra
for _ in $(seq 600); do
  [ -d "$folder/MailRobot/SENT" ] && break
  kill -0 "$pid" 2>/dev/null || { show "$work/stderr"; fail "nimbra ended at start-up"; }
  sleep 0.1
done
[ -d "$folder/MailRobot/SENT" ] || { show "$work/stderr"; fail "no program folder in ~/.local/share/nimbra"; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { show "$work/stderr"; fail "nimbra stopped by SIGTERM ended with $status"; }
for file in Nimbra.ini NMLogLast.txt UserList.dbf CallList.dbf Curr.dbf Towns.dbf \
            MailRobot/INBOX MailRobot/COMLETED MailRobot/OUTBOX MailRobot/SENT; do
  [ -e "$folder/$file" ] || fail "the first start did not make $file"
done
# The default pictures come from the program itself, the same as installed.
for picture in "$root"/usr/share/nimbra/pictures/*.bmp; do
  cmp -s "$picture" "$folder/$(basename "$picture")" || fail "the first start did not write $(basename "$picture")"
done
# The operator log went to standard error in UTF-8, for the journal.
for line in 'Nimbra запущен' 'Создаётся таблица UserList' 'Завершение работы Nimbra'; do
  grep -q "$line" "$work/stderr" || { show "$work/stderr"; fail "standard error lacks \"$line\""; }
done
echo "ok"
