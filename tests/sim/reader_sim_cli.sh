#!/bin/sh
# Checks that bad options are refused, then runs the reader simulator as its own process and
# reads input register 0 of its reader with mbpoll, an independent Modbus RTU master (also
# timing the reply delay), writes commands into a reader and finds them in the record file;
# then checks a clean stop. A second run is driven through its control channel: the port
# vanishes and returns, the reader falls silent and answers again. A third run has a reader at
# one baud rate, which a master at another does not reach until the control channel moves it.
# A fourth run also serves its readers over Modbus TCP, read by mbpoll as a TCP master, through
# a dropped connection and a listener that vanishes and returns on the same port.
# Usage: reader_sim_cli.sh PATH-TO-zoduvaziru-reader-sim
set -u
sim="$1"

work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$work/err" ] && cat "$work/err"
    exit 1
}

"$sim" --bogus >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "an unknown option does not exit with 2"
"$sim" --reader 248 >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "reader address 248 does not exit with 2"
grep -q "248" "$work/err" || fail "no message names the bad address"
"$sim" --baud fast >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "a baud rate that is no number does not exit with 2"
"$sim" --help >"$work/help" 2>&1 || fail "--help fails"
grep -q -- "--reader" "$work/help" || fail "--help does not list --reader"
grep -q -- "--reply-delay" "$work/help" || fail "--help does not list --reply-delay"
for delay in 60001 -1 soon ""; do
    "$sim" --reply-delay "$delay" >/dev/null 2>"$work/err"
    [ $? -eq 2 ] || fail "reply delay '$delay' does not exit with 2"
    grep -q "reply delay '$delay'" "$work/err" || fail "no message names the bad reply delay '$delay'"
done
for option in --reader-baud --reader-parity --echo --garbled; do
    grep -q -- "$option" "$work/help" || fail "--help does not list $option"
done
for rate in 12345 -1 fast; do
    "$sim" --reader-baud "$rate" >/dev/null 2>"$work/err"
    [ $? -eq 2 ] || fail "reader baud rate '$rate' does not exit with 2"
    grep -q "'$rate'" "$work/err" || fail "no message names the bad reader baud rate '$rate'"
done
"$sim" --reader-parity mark >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "reader parity 'mark' does not exit with 2"
grep -q "'mark'" "$work/err" || fail "no message names the bad reader parity"
for option in --tcp --gateway-timeout; do
    grep -q -- "$option" "$work/help" || fail "--help does not list $option"
done
for address in 65536 -1 web "" localhost:5020 127.0.0.1: 1.2.3:5020; do
    "$sim" --tcp "$address" >/dev/null 2>"$work/err"
    [ $? -eq 2 ] || fail "TCP address '$address' does not exit with 2"
    grep -q "invalid TCP" "$work/err" || fail "no message for the bad TCP address '$address'"
done
"$sim" --gateway-timeout 0 >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "gateway timeout 0 does not exit with 2"
grep -q "gateway timeout '0'" "$work/err" || fail "no message names the bad gateway timeout"

grep -q -- "--control" "$work/help" || fail "--help does not list --control"
"$sim" --control "" >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "an empty control path does not exit with 2"
echo keep >"$work/plain"
"$sim" --control "$work/plain" >/dev/null 2>"$work/err"
[ $? -eq 1 ] || fail "a control path taken by a plain file does not exit with 1"
grep -q "$work/plain" "$work/err" || fail "no message names the control path"
[ "$(cat "$work/plain")" = keep ] || fail "the file at the control path was changed"

if ! command -v mbpoll >/dev/null 2>&1; then
    echo "SKIPPED: mbpoll is not installed (Debian package mbpoll)"
    exit 77
fi

link="$work/reader"
record="$work/record"
"$sim" --reader 95 --reader 7 --ident "CLI test" --link "$link" --record "$record" \
    --reply-delay 300 >"$work/out" 2>"$work/err" &
pid=$!
tries=0
while [ ! -s "$work/out" ] && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
device=$(head -n 1 "$work/out")
[ -c "$device" ] || fail "no device path printed (got '$device')"
[ "$(readlink "$link")" = "$device" ] || fail "the link does not point at $device"

# Milliseconds since the epoch.
now_ms() {
    echo $(($(date +%s%N) / 1000000))
}
for address in 95 7; do
    started=$(now_ms)
    mbpoll -m rtu -a "$address" -b 115200 -P none -t 3 -0 -r 0 -c 1 -1 -o 1 "$link" >"$work/poll" 2>&1 ||
        { cat "$work/poll"; fail "mbpoll could not read input register 0 of reader $address"; }
    grep -q '^\[0\]:[[:space:]]*0$' "$work/poll" || { cat "$work/poll"; fail "unexpected mbpoll output"; }
    elapsed=$(($(now_ms) - started))
    [ $elapsed -ge 280 ] || fail "reader $address answered after $elapsed ms despite --reply-delay 300"
done
# Commands are function-16 writes from holding register 0: "ATI", then "A<tab>B", each with
# its fill byte.
for registers in "0x4154 0x4900" "0x4109 0x4200"; do
    # shellcheck disable=SC2086
    mbpoll -m rtu -a 7 -b 115200 -P none -t 4:hex -0 -r 0 -1 -o 1 "$link" $registers \
        >"$work/poll" 2>&1 || { cat "$work/poll"; fail "mbpoll could not write a command"; }
done
expected=$(printf '7\tATI\n7\tA\\tB')
tries=0
while [ "$(cat "$record")" != "$expected" ] && [ $tries -lt 40 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
[ "$(cat "$record")" = "$expected" ] || { cat "$record"; fail "the record file does not list the commands"; }

if mbpoll -m rtu -a 8 -b 115200 -P none -t 3 -0 -r 0 -c 1 -1 -o 0.2 "$link" >"$work/poll" 2>&1; then
    grep -q '^\[0\]:' "$work/poll" && fail "an address without a reader answered"
fi

kill -TERM "$pid"
wait "$pid"
status=$?
pid=""
[ $status -eq 0 ] || fail "the simulator exited with $status after SIGTERM"
[ -e "$link" ] || [ -L "$link" ] && fail "the link is still there after the stop"

# Runs the command until it succeeds, for up to two seconds.
eventually() {
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ $tries -ge 40 ] && return 1
        sleep 0.05
    done
}
answers() {
    mbpoll -m rtu -a 95 -b 115200 -P none -t 3 -0 -r 0 -c 1 -1 -o 0.3 "$link" >"$work/poll" 2>&1
    grep -q '^\[0\]:[[:space:]]*0$' "$work/poll"
}
stays_silent() { ! answers; }
link_gone() { [ ! -L "$link" ]; }
# The link is back and points at the device path printed last.
link_back() { [ -L "$link" ] && [ "$(readlink "$link")" = "$(tail -n 1 "$work/out2")" ]; }

control="$work/control"
mkfifo "$control" # left behind by an earlier run: taken over
"$sim" --link "$link" --control "$control" >"$work/out2" 2>"$work/err" &
pid=$!
tries=0
while [ ! -s "$work/out2" ] && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
[ -p "$control" ] || fail "no control pipe at $control"
answers || { cat "$work/poll"; fail "the reader does not answer before any control command"; }

echo vanish >"$control"
eventually link_gone || fail "the link stays after 'vanish'"
echo return >"$control"
eventually link_back || { cat "$work/out2"; fail "the link does not come back after 'return'"; }
[ "$(wc -l <"$work/out2")" -eq 2 ] || { cat "$work/out2"; fail "'return' did not print one device path"; }
answers || { cat "$work/poll"; fail "the reader does not answer after 'return'"; }

printf 'louder\nsilent 95\n' >"$control"
eventually stays_silent || fail "the reader still answers after 'silent 95'"
grep -q "louder" "$work/err" || fail "an unknown control command is not reported"
echo answer >"$control"
eventually answers || { cat "$work/poll"; fail "the reader does not answer after 'answer'"; }

kill -TERM "$pid"
wait "$pid"
status=$?
pid=""
[ $status -eq 0 ] || fail "the simulator with a control channel exited with $status"
[ -e "$control" ] && fail "the control pipe is still there after the stop"

# Reads input register 0 of reader 95 with the master at the given baud rate.
answers_at() {
    mbpoll -m rtu -a 95 -b "$1" -P none -t 3 -0 -r 0 -c 1 -1 -o 0.3 "$link" >"$work/poll" 2>&1
    grep -q '^\[0\]:[[:space:]]*0$' "$work/poll"
}
"$sim" --reader-baud 19200 --link "$link" --control "$control" >"$work/out3" 2>"$work/err" &
pid=$!
tries=0
while [ ! -s "$work/out3" ] && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
answers_at 19200 || { cat "$work/poll"; fail "the reader at 19200 baud does not answer at 19200"; }
answers_at 9600 && fail "the reader at 19200 baud answers a master at 9600"
echo "line 9600 none" >"$control"
eventually answers_at 9600 || { cat "$work/poll"; fail "the reader does not answer at 9600 after 'line'"; }

kill -TERM "$pid"
wait "$pid"
status=$?
pid=""
[ $status -eq 0 ] || fail "the simulator with a reader baud rate exited with $status"

# Reads input register 0 of the reader at unit $1 over TCP.
answers_tcp() {
    mbpoll -m tcp -a "$1" -p "$port" -t 3 -0 -r 0 -c 1 -1 -o 1 127.0.0.1 >"$work/poll" 2>&1
    grep -q '^\[0\]:[[:space:]]*0$' "$work/poll"
}
tcp_gone() { ! answers_tcp 95; }
tcp_back() { [ "$(wc -l <"$work/out4")" -eq 4 ] && answers_tcp 95; }
"$sim" --reader 95 --reader 7 --tcp 0 --control "$control" --record "$record" \
    >"$work/out4" 2>"$work/err" &
pid=$!
tries=0
while [ "$(cat "$work/out4" 2>/dev/null | wc -l)" -lt 2 ] && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
[ -c "$(head -n 1 "$work/out4")" ] || { cat "$work/out4"; fail "no device path printed with --tcp"; }
address=$(sed -n 2p "$work/out4")
port=${address#tcp://127.0.0.1:}
case "$port" in
'' | 0 | *[!0-9]*) fail "no TCP address printed after the device path (got '$address')" ;;
esac
answers_tcp 95 || { cat "$work/poll"; fail "reader 95 does not answer over TCP"; }
answers_tcp 7 || { cat "$work/poll"; fail "reader 7 does not answer over TCP"; }
answers_tcp 8 && fail "a unit without a reader answered over TCP"
"$sim" --tcp "$port" >/dev/null 2>"$work/err2"
[ $? -eq 1 ] || fail "a TCP port already taken does not exit with 1"
grep -q "127.0.0.1:$port" "$work/err2" || { cat "$work/err2"; fail "no message names the port taken"; }
mbpoll -m tcp -a 7 -p "$port" -t 4:hex -0 -r 0 -1 -o 1 127.0.0.1 0x4154 0x4900 >"$work/poll" 2>&1 ||
    { cat "$work/poll"; fail "mbpoll could not write a command over TCP"; }
tries=0
while [ "$(cat "$record")" != "$(printf '7\tATI')" ] && [ $tries -lt 40 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
[ "$(cat "$record")" = "$(printf '7\tATI')" ] || { cat "$record"; fail "the record misses the TCP command"; }

echo drop >"$control"
eventually answers_tcp 95 || { cat "$work/poll"; fail "no answer over TCP after 'drop'"; }
echo vanish >"$control"
eventually tcp_gone || fail "the TCP listener stays after 'vanish'"
echo return >"$control"
eventually tcp_back || { cat "$work/out4"; fail "the TCP listener does not come back after 'return'"; }
[ "$(sed -n 4p "$work/out4")" = "$address" ] || { cat "$work/out4"; fail "'return' did not print the same TCP address"; }
grep -q . "$work/err" && fail "a control command was refused: $(cat "$work/err")"

kill -TERM "$pid"
wait "$pid"
status=$?
pid=""
[ $status -eq 0 ] || fail "the simulator with --tcp exited with $status"
echo "PASS"
exit 0
