#!/usr/bin/env bash
# scripts/setup.sh with the package tools, id and sudo replaced by stand-ins
# that log their calls: as root it installs what is missing; as another user
# it goes through sudo, whose reset environment keeps DEBIAN_FRONTEND only
# from sudo's own command line; without sudo it says what to run as root and
# stops; with nothing missing it does nothing, with or without sudo.
set -uo pipefail
src=${1:?usage: setup_sh_test.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
log="$work/calls.log"
# Only these and the stand-ins are on PATH: no sudo unless the case adds one.
for tool in bash grep sed dirname cat env; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
cat >"$work/bin/id" <<'STUB'
#!/usr/bin/env bash
echo "$FAKE_UID"
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
[[ "$FAKE_INSTALLED" == all || "${@: -1}" != time ]] && printf 'install ok installed'
STUB
cat >"$work/bin/apt-get" <<STUB
#!/usr/bin/env bash
echo "apt-get DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-} \$*" >>"$log"
STUB
# sudo's env_reset: the command gets a fresh environment and the VAR=value
# words given before it.
cat >"$work/sudo" <<STUB
#!/usr/bin/env bash
echo "sudo \$*" >>"$log"
vars=()
while [[ "\$1" == *=* ]]; do vars+=("\$1"); shift; done
exec env -i PATH="\$PATH" FAKE_UID=0 "\${vars[@]}" "\$@"
STUB
chmod +x "$work/bin/"* "$work/sudo"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# setup UID INSTALLED SUDO: runs setup.sh; sets out, rc and calls.
setup() {
  rm -f "$work/bin/sudo"
  [[ $3 == sudo ]] && ln -s "$work/sudo" "$work/bin/sudo"
  : >"$log"
  out=$(env -i PATH="$work/bin" FAKE_UID="$1" FAKE_INSTALLED="$2" DEBIAN_FRONTEND=noninteractive \
    "$BASH" "$src/scripts/setup.sh" 2>&1)
  rc=$?
  calls=$(cat "$log")
}

setup 0 some nosudo
[[ $rc -eq 0 ]] || fail "as root: exit $rc: $out"
[[ "$calls" == *"apt-get DEBIAN_FRONTEND=noninteractive install -y -qq time"* ]] || fail "as root: $calls"
[[ "$calls" != *sudo* ]] || fail "as root through sudo: $calls"

setup 1000 some sudo
[[ $rc -eq 0 ]] || fail "through sudo: exit $rc: $out"
[[ "$calls" == *"apt-get DEBIAN_FRONTEND=noninteractive install -y -qq time"* ]] ||
  fail "through sudo, apt-get did not get DEBIAN_FRONTEND: $calls"

setup 1000 some nosudo
[[ $rc -ne 0 ]] || fail "without sudo: exit 0"
[[ -z "$calls" ]] || fail "without sudo, ran: $calls"
[[ "$out" == *"As root, run:"*"apt-get install -y time"* ]] || fail "without sudo, no advice: $out"

for sudo in sudo nosudo; do
  setup 1000 all "$sudo"
  [[ $rc -eq 0 && -z "$calls" ]] || fail "nothing missing ($sudo): exit $rc, ran: $calls $out"
done

((failures == 0)) && echo "setup.sh: all cases passed"
exit $((failures != 0))
