#!/usr/bin/env bash
# Two clients, each behind an address translator of its own, call each other through the real
# server: the handshake must find the translated addresses, and speech must flow both ways.
#
#   public net 198.51.100.0/24:  server .1, translator A .2, translator B .3
#   10.1.0.0/24 behind A: client alice .2      10.2.0.0/24 behind B: client bob .2
# Each translator masquerades and drops what arrives unasked, as routers at home and at work do.
#
# Needs root, network namespaces and nftables; says why and exits 77 (skipped) without them.
set -euo pipefail
kroserverd=$1 kroadmin=$2 call_peer=$3
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
command -v nft >/dev/null || skip "nft (nftables) is not installed"
tag="kro$$"
ip netns add "${tag}pub" 2>/dev/null || skip "this machine cannot make network namespaces"

data=$(mktemp -d)
server_pid=""
cleanup() {
  # Whatever still runs in the networks (the server, a client that failed) ends with them.
  for ns in pub natA natB alice bob; do
    ip netns pids "${tag}$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true
  done
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  for ns in pub natA natB alice bob; do ip netns del "${tag}$ns" 2>/dev/null || true; done
  rm -rf "$data"
}
trap cleanup EXIT
on() { local ns=$1; shift; ip netns exec "${tag}$ns" "$@"; }
for ns in natA natB alice bob; do ip netns add "${tag}$ns"; done

# The public segment: a bridge in the server's namespace, one leg per translator.
on pub ip link add br0 type bridge
on pub ip addr add 198.51.100.1/24 dev br0
on pub ip link set br0 up
on pub ip link set lo up
link() {  # link NS_A IF_A NS_B IF_B
  ip link add "$2" netns "${tag}$1" type veth peer name "$4" netns "${tag}$3"
}
router() {  # router NAME PUBLIC_ADDRESS PRIVATE_NET CLIENT
  local name=$1 public=$2 net=$3 client=$4
  link "$name" pub pub "leg$name"
  on pub ip link set "leg$name" master br0
  on pub ip link set "leg$name" up
  on "$name" ip addr add "$public/24" dev pub
  on "$name" ip link set pub up
  link "$name" lan "$client" eth0
  on "$name" ip addr add "$net.1/24" dev lan
  on "$name" ip link set lan up
  on "$name" sysctl -qw net.ipv4.ip_forward=1
  on "$name" nft add table ip nat
  on "$name" nft add chain ip nat post '{ type nat hook postrouting priority 100 ; }'
  on "$name" nft add rule ip nat post oifname pub masquerade
  # As home routers do: what comes unasked from outside for the router itself is dropped.
  on "$name" nft add table ip filter
  on "$name" nft add chain ip filter input '{ type filter hook input priority 0 ; }'
  on "$name" nft add rule ip filter input iifname pub ct state new drop
  on "$client" ip addr add "$net.2/24" dev eth0
  on "$client" ip link set eth0 up
  on "$client" ip link set lo up
  on "$client" ip route add default via "$net.1"
}
router natA 198.51.100.2 10.1.0 alice
router natB 198.51.100.3 10.2.0 bob

port=7412
printf '[Server Info]\ntcpServer=%s\nftpServer=7416\nudpServer=7418\n' "$port" > "$data/config.ini"
"$kroadmin" --data-dir "$data" add-user alice --password pw >/dev/null
"$kroadmin" --data-dir "$data" add-user bob --password pw >/dev/null
# Started without the shell function, so that $! is the server itself.
ip netns exec "${tag}pub" "$kroserverd" --data-dir "$data" > "$data/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do grep -q serving "$data/server.log" && break; sleep 0.2; done

on bob "$call_peer" --server 198.51.100.1:$port --user bob --hertz 1000 > "$data/bob.out" 2> "$data/bob.err" &
bob_pid=$!
for _ in $(seq 100); do grep -q signed-in "$data/bob.out" && break; sleep 0.2; done
on alice "$call_peer" --server 198.51.100.1:$port --user alice --hertz 440 --call bob > "$data/alice.out" \
  || { cat "$data/alice.out" "$data/server.log"; wait "$bob_pid" || true; cat "$data/bob.err"; exit 1; }
wait "$bob_pid" || { cat "$data/bob.out" "$data/bob.err"; exit 1; }
cat "$data/alice.out" "$data/bob.out"

# Each side's media go to the other's translator, and each hears the other's tone.
grep -q '^media-peer 198.51.100.3:' "$data/alice.out"
grep -q '^media-peer 198.51.100.2:' "$data/bob.out"
heard() { awk '/^heard/ { print $2 }' "$1"; }
near() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d <= 4 && d >= -4) }'; }
near "$(heard "$data/alice.out")" 1000
near "$(heard "$data/bob.out")" 440
echo "passed: both translated addresses found, speech both ways"
