#!/usr/bin/env bash
# scripts/run.sh on a copy of the scripts, with cmake and the package tools
# replaced by stand-ins that log their calls: without a display it stops
# before installing or building anything; with one it builds the program
# target alone and starts it.
set -uo pipefail
src=${1:?usage: run_sh_test.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root" "$work/bin"
cp -r "$src/scripts" "$work/root/scripts"
log="$work/calls.log"
: >"$log"
for tool in cmake dpkg-query apt-get sudo ccache; do
  cat >"$work/bin/$tool" <<STUB
#!/usr/bin/env bash
echo "$tool \$*" >>"$log"
case "$tool" in
  dpkg-query) printf 'install ok installed' ;;
  cmake)
    # A build leaves a program that says it started.
    if [[ "\$1" == --build ]]; then
      mkdir -p "\$2/src/ui"
      printf '#!/bin/sh\necho started "\$@"\n' >"\$2/src/ui/fennoway"
      chmod +x "\$2/src/ui/fennoway"
    fi ;;
esac
STUB
  chmod +x "$work/bin/$tool"
done
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# No display: the message at once, nothing installed or built.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" bash "$work/root/scripts/run.sh" 2>&1)
rc=$?
[[ $rc -ne 0 ]] || fail "run.sh without a display exited 0"
[[ "$out" == *"needs a display"* ]] || fail "no display message: $out"
[[ ! -s "$log" ]] || fail "run.sh without a display ran: $(cat "$log")"

# A display: only the program's target is built, then the program starts.
: >"$log"
out=$(env -u WAYLAND_DISPLAY DISPLAY=:77 PATH="$work/bin:$PATH" bash "$work/root/scripts/run.sh" -l 2>&1)
rc=$?
[[ $rc -eq 0 ]] || fail "run.sh with a display exited $rc: $out"
builds=$(grep '^cmake --build' "$log")
[[ -n "$builds" ]] || fail "nothing was built: $(cat "$log")"
while read -r line; do
  [[ "$line" == *"--target fennoway"* ]] || fail "a build of more than the program: $line"
done <<<"$builds"
[[ "$out" == *"started -l"* ]] || fail "the program did not start with its options: $out"

((failures == 0)) && echo "run.sh: all cases passed"
exit $((failures != 0))
