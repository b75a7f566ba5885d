#!/usr/bin/env bash
# scripts/test.sh on a copy of the scripts, with cmake and the package tools
# replaced by stand-ins: each flavour's "build" leaves a ctest file of tests
# that print as GoogleTest does, and the real ctest runs them. Each run ends
# with every skipped test and its reason (a ui binary's inner skips too),
# then ctest's own summary; a failing run ends the script with ctest's code.
set -uo pipefail
src=${1:?usage: test_sh_test.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root" "$work/bin"
cp -r "$src/scripts" "$work/root/scripts"
log="$work/calls.log"
: >"$log"

# fake_test.sh skip|pass|fail NAME [REASON LINE...]: one test's output as GoogleTest prints it.
cat >"$work/fake_test.sh" <<'EOF'
status=$1 name=$2
shift 2
echo "[ RUN      ] $name"
case "$status" in
  skip)
    echo "x_test.cpp:12: Skipped"
    printf '%s\n' "$@"
    echo "[  SKIPPED ] $name (0 ms)"
    echo "[  SKIPPED ] 1 test, listed below:"
    echo "[  SKIPPED ] $name" ;;
  pass) echo "[       OK ] $name (0 ms)" ;;
  fail) echo "x_test.cpp:20: Failure"; echo "[  FAILED  ] $name (0 ms)"; exit 1 ;;
esac
EOF
# ctest_file FILE [NAME STATUS LABEL REASON]...: a ctest file of fake tests.
ctest_file() {
  local file=$1
  shift
  : >"$file"
  while (($#)); do
    printf 'add_test([=[%s]=] "bash" "%s" "%s" "%s" %s)\n' "$1" "$work/fake_test.sh" "$2" "$1" "$4" >>"$file"
    printf 'set_tests_properties([=[%s]=] PROPERTIES LABELS "%s" SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")\n' \
      "$1" "$3" >>"$file"
    shift 4
  done
}
# The ui binary runs all its tests as one ctest test, which passes when some skip.
ctest_file "$work/release.cmake" \
  Engine.NeedsLoop skip engine '"no loop device to be had: losetup: Permission denied" "(not root)"' \
  Engine.Plain pass engine '' \
  Engine.Quiet skip engine ''
printf 'add_test(ui_tests "bash" "%s" "skip" "Ui.NeedsFuse" "no FUSE mount: fusermount3 not found")\n' \
  "$work/fake_test.sh" >>"$work/release.cmake"
ctest_file "$work/asan.cmake" Asan.NeedsRoot skip engine '"not root: mounts a FUSE file system"' \
  Asan.Plain pass engine ''
ctest_file "$work/asan-failing.cmake" Asan.NeedsRoot skip engine '"not root: mounts a FUSE file system"' \
  Asan.Broken fail engine ''
ctest_file "$work/tsan.cmake" Tsan.NeedsLoop skip threads '"no loop device for the threads"' \
  Tsan.Plain pass threads ''

# cmake: a configure leaves the flavour's ctest file in the build folder.
cat >"$work/bin/cmake" <<STUB
#!/usr/bin/env bash
echo "cmake \$*" >>"$log"
while ((\$#)); do
  if [[ "\$1" == -B ]]; then
    flavour=\$(basename "\$2")
    mkdir -p "\$2"
    cp "$work/\$flavour\${FAKE_SUFFIX:-}.cmake" "\$2/CTestTestfile.cmake" 2>/dev/null ||
      cp "$work/\$flavour.cmake" "\$2/CTestTestfile.cmake"
  fi
  shift
done
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
printf 'install ok installed'
STUB
chmod +x "$work/bin/"*
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

out=$(PATH="$work/bin:$PATH" bash "$work/root/scripts/test.sh" 2>&1)
rc=$?
[[ $rc -eq 0 ]] || fail "test.sh exited $rc: $out"
for reason in "Engine.NeedsLoop: no loop device to be had: losetup: Permission denied (not root)" \
  "Engine.Quiet: (no reason given)" "Ui.NeedsFuse: no FUSE mount: fusermount3 not found" \
  "Asan.NeedsRoot: not root: mounts a FUSE file system" "Tsan.NeedsLoop: no loop device for the threads"; do
  [[ "$out" == *"  $reason"* ]] || fail "no skip reason \"$reason\" in: $out"
done
# Each run's reasons come before its summary, and ctest's summary lines end the output.
[[ "$out" == *"Engine.NeedsLoop"*"tests passed"*"Asan.NeedsRoot"*"tests passed"*"Tsan.NeedsLoop"*"tests passed"* ]] ||
  fail "a run's reasons do not come before its summary: $out"
after=${out##*Tsan.NeedsLoop: no loop device for the threads}
[[ "$after" == $'\n\n100% tests passed, 0 tests failed out of 2'*"1 - Tsan.NeedsLoop (Skipped)" ]] ||
  fail "the output does not end with ctest's summary: $after"

# A failing test: the script ends with ctest's code, after the reasons of that run.
: >"$log"
out=$(FAKE_SUFFIX=-failing PATH="$work/bin:$PATH" bash "$work/root/scripts/test.sh" 2>&1)
rc=$?
[[ $rc -eq 8 ]] || fail "a failing run: test.sh exited $rc, not ctest's 8: $out"
[[ "$out" == *"  Asan.NeedsRoot: not root: mounts a FUSE file system"$'\n\n'"50% tests passed"*"The following tests FAILED"*"Asan.Broken"*"Errors while running CTest"* ]] ||
  fail "a failing run does not end with the reasons, then ctest's summary and errors: $out"
! grep -q 'build/tsan' "$log" || fail "the script went on after a failing run: $(cat "$log")"

[[ -n "${SHOW:-}" ]] && echo "$out"
((failures == 0)) && echo "test.sh: all cases passed"
exit $((failures != 0))
