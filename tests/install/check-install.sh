#!/usr/bin/env bash
# check-install.sh BUILD_DIR SCRATCH_DIR
#
# Installs a built tree into a fresh prefix under SCRATCH_DIR, checks the
# layout and the desktop entry, and starts the window program as a desktop
# menu would (in the entry's Path=, with its Exec=). A second install, staged
# with DESTDIR, checks that nothing installed points into the staging area.
# Needs a display for the window program.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SCRATCH_DIR" >&2
  exit 2
fi
build=$1
cmake=${CMAKE_COMMAND:-cmake}

mkdir -p "$2"
work=$(mktemp -d "$2/install.XXXXXX")
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The install directories the build was configured with; absolute ones would
# ignore --prefix and install outside the scratch directory.
cache_value() {
  local line
  line=$(grep -m1 "^$1:" "$build/CMakeCache.txt") || fail "$1 not in $build/CMakeCache.txt"
  printf '%s\n' "${line#*=}"
}
bindir=$(cache_value CMAKE_INSTALL_BINDIR)
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
datadir=$(cache_value CMAKE_INSTALL_DATADIR)
# An empty DATADIR means "the same as DATAROOTDIR".
[ -n "$datadir" ] || datadir=$(cache_value CMAKE_INSTALL_DATAROOTDIR)
for d in "$bindir" "$libdir" "$datadir"; do
  case $d in /*) fail "absolute install directory $d: cannot test in a scratch prefix" ;; esac
done

# PNG signature, then the IHDR chunk with width and height (big-endian).
png_size() {
  local -a b
  read -r -a b < <(od -An -v -tx1 -N24 "$1" | tr '\n' ' ')
  [ "${#b[@]}" -eq 24 ] || { echo "short"; return; }
  [ "${b[*]:0:8}" = "89 50 4e 47 0d 0a 1a 0a" ] || { echo "not-png"; return; }
  [ "${b[*]:12:4}" = "49 48 44 52" ] || { echo "no-ihdr"; return; }
  echo "$((16#${b[16]}${b[17]}${b[18]}${b[19]}))x$((16#${b[20]}${b[21]}${b[22]}${b[23]}))"
}

# Value of KEY in the [Desktop Entry] group, with the string escapes undone.
desktop_value() {
  local v
  v=$(awk -v key="$2" '
    /^\[/ { group = ($0 == "[Desktop Entry]"); next }
    group && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$1")
  v=${v//\\s/ }
  v=${v//\\\\/\\}
  printf '%s' "$v"
}

# The program of an Exec= value holding exactly one argument, bare or quoted.
exec_program() {
  local v=${1//%%/%}
  if [[ $v == \"*\" ]]; then
    v=${v:1:${#v}-2}
    v=$(sed -E 's/\\(["`$\\])/\1/g' <<<"$v")
  elif [[ $v == *[[:space:]\"\'\\]* ]]; then
    fail "Exec=$1 is not a single program path"
  fi
  printf '%s' "$v"
}

# --- Install into a fresh prefix ---------------------------------------------
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

appdir=$prefix/$libdir/quillon
apps=$prefix/$datadir/applications
icons=$prefix/$datadir/icons/hicolor

# Exactly these, so tests, benchmarks and tools stay out of the installation.
expected=(
  "$bindir/quillon"
  "$bindir/quillon-cli"
  "$libdir/quillon/quillon"
  "$libdir/quillon/UserManual.htm"
  "$libdir/quillon/Corvane.png"
  "$datadir/applications/quillon.desktop"
)
for n in 16 32 48 64 128 256; do
  expected+=("$datadir/icons/hicolor/${n}x$n/apps/quillon.png")
done
diff <(printf '%s\n' "${expected[@]}" | sort) \
     <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) ||
  fail "installed files differ from the expected set (< expected, > installed)"

[ -x "$appdir/quillon" ] && [ ! -L "$appdir/quillon" ] ||
  fail "$appdir/quillon is not a real executable"
[ -x "$prefix/$bindir/quillon-cli" ] || fail "quillon-cli is not executable"
"$prefix/$bindir/quillon-cli" --help >/dev/null 2>&1 || fail "installed quillon-cli --help failed"

link=$prefix/$bindir/quillon
[ -L "$link" ] || fail "$link is not a symbolic link"
real=$(readlink -f "$link")
[ "$real" = "$(readlink -f "$appdir/quillon")" ] || fail "$link resolves to $real"
# The program finds its manual beside the resolved executable.
[ -f "$(dirname "$real")/UserManual.htm" ] ||
  fail "no UserManual.htm beside $real"
cmp -s "$appdir/Corvane.png" "$(dirname "$0")/../../res/Corvane.png" ||
  fail "installed Corvane.png differs from res/Corvane.png"

for n in 16 32 48 64 128 256; do
  size=$(png_size "$icons/${n}x$n/apps/quillon.png")
  [ "$size" = "${n}x$n" ] || fail "icon ${n}x$n is $size"
done

# --- Desktop entry -------------------------------------------------------------
entry=$apps/quillon.desktop
if grep -n '@' "$entry"; then fail "unfilled placeholder in $entry"; fi
grep -qx '\[Desktop Entry\]' "$entry" || fail "no [Desktop Entry] group"
[ "$(desktop_value "$entry" Type)" = Application ] || fail "Type is not Application"
[ -n "$(desktop_value "$entry" Name)" ] || fail "no Name"
icon=$(desktop_value "$entry" Icon)
[ -f "$icons/48x48/apps/$icon.png" ] || fail "Icon=$icon is not an installed icon"
categories=$(desktop_value "$entry" Categories)
[[ $categories == ?*\; ]] || fail "Categories=$categories is empty or lacks the final ';'"
path=$(desktop_value "$entry" Path)
[ "$path" = "$appdir" ] || fail "Path=$path, expected $appdir"
[ -f "$path/Corvane.png" ] || fail "no Corvane.png in Path=$path"
exec_value=$(desktop_value "$entry" Exec)
program=$(exec_program "$exec_value")
[[ $program == /* ]] || fail "Exec=$exec_value is not absolute"
[ -x "$program" ] || fail "Exec=$exec_value is not an existing executable"
[ "$(readlink -f "$program")" = "$real" ] || fail "Exec=$exec_value does not start $real"
tryexec=$(desktop_value "$entry" TryExec)
[ -z "$tryexec" ] || [ -x "$tryexec" ] || fail "TryExec=$tryexec is not executable"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
fi

# --- Start it as the menu would -----------------------------------------------
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY to start the window program on"
home=$work/home
mkdir -p "$home"
(
  cd "$path"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
         XDG_CACHE_HOME=$home/.cache GSETTINGS_BACKEND=memory
  exec "$program" </dev/null >"$work/app.log" 2>&1
) &
app_pid=$!
sleep 2
if ! kill -0 "$app_pid" 2>/dev/null; then
  status=0
  wait "$app_pid" || status=$?
  app_pid=
  cat "$work/app.log" >&2
  fail "the installed program exited within 2 s (status $status)"
fi
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

# --- Staged install: the link stays relative, the entry names the real prefix --
stage=$work/stage
final=/opt/quillon-install-check
DESTDIR=$stage "$cmake" --install "$build" --prefix "$final" >"$work/stage.log" 2>&1 ||
  { cat "$work/stage.log" >&2; fail "staged cmake --install failed"; }
staged_link=$stage$final/$bindir/quillon
[ -L "$staged_link" ] || fail "$staged_link is not a symbolic link"
target=$(readlink "$staged_link")
[[ $target != /* ]] || fail "staged link points to absolute $target"
[ "$(readlink -f "$staged_link")" = "$(readlink -f "$stage$final/$libdir/quillon/quillon")" ] ||
  fail "staged link $target does not reach the staged program"
staged_entry=$stage$final/$datadir/applications/quillon.desktop
[ "$(desktop_value "$staged_entry" Path)" = "$final/$libdir/quillon" ] ||
  fail "staged Path=$(desktop_value "$staged_entry" Path)"
[ "$(exec_program "$(desktop_value "$staged_entry" Exec)")" = "$final/$bindir/quillon" ] ||
  fail "staged Exec=$(desktop_value "$staged_entry" Exec)"

echo "install layout OK"
