#!/usr/bin/env bash
# Runs the chat host built against the install (its path is the first argument) against
# Kamailio as registrar and proxy on loopback, in a network namespace of its own where one can
# be made (Kamailio then on its standard ports), else on free ports of the shared loopback.
# Work files go to the second argument; the Kamailio configuration is the third.
set -euo pipefail
host=$1 work=$2 cfg=$3
if ! command -v kamailio >/dev/null; then
  echo "chat host: SKIPPED, kamailio is not installed"
  exit 0
fi
if [ -z "${ZEL_CHAT_LOOPBACK:-}" ]; then
  for flags in -n -rn; do
    command -v ip >/dev/null || break
    if unshare "$flags" true 2>/dev/null; then
      ZEL_CHAT_LOOPBACK=own exec unshare "$flags" "$0" "$@"
    fi
  done
  ZEL_CHAT_LOOPBACK=shared
fi
if [ "$ZEL_CHAT_LOOPBACK" = own ]; then
  ip link set lo up
  ports=(5060 5062)
else
  read -r -a ports < <(python3 -c '
import socket
s = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(" ".join(str(x.getsockname()[1]) for x in s))')
fi
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
mkdir -p "$work"
# Kamailio and its workers end with this script however it ends (ctest's SIGKILL included):
# the first process of a PID namespace of its own, under an unshare that dies with the script.
# unshare ignores SIGTERM while it waits: it is stopped with SIGKILL, which ends the namespace.
guard=() stop=TERM
if setpriv --pdeathsig KILL true 2>/dev/null; then guard=(setpriv --pdeathsig KILL); fi
for flags in -pf -rpf; do
  if unshare "$flags" --kill-child true 2>/dev/null; then
    guard+=(unshare "$flags" --kill-child) stop=KILL
    break
  fi
done
"${guard[@]}" kamailio -f "$cfg" -l "udp:127.0.0.1:${ports[0]}" -l "udp:127.0.0.1:${ports[1]}" -DD -E \
  -Y "$work" -n 1 -m 16 -M 4 -A "REG_PASSWORD=\"$password\"" >"$work/kamailio.log" 2>&1 &
proxy=$!
trap 'kill -"$stop" "$proxy" 2>/dev/null; wait "$proxy" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if ss -Hlun "sport = :${ports[1]}" | grep -q . ; then break; fi
  kill -0 "$proxy" 2>/dev/null || { cat "$work/kamailio.log"; exit 1; }
  sleep 0.1
done
echo "network: $ZEL_CHAT_LOOPBACK loopback, proxy ports ${ports[*]}"
if ! timeout 240 "$host" "${ports[0]}" "${ports[1]}" "$password"; then
  echo "--- kamailio"; tail -50 "$work/kamailio.log"
  exit 1
fi
echo "chat host ran"
