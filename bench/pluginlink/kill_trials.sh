#!/usr/bin/env bash
# Kill trials of the plug-in link: fakehost runs the filter plug-in on a 16-bit document (6000 ×
# 4000 unless LUMI_KILL_TRIALS_SIZE gives another WxH) without dialogs against the real server, and one side (host and server in turn) is
# killed (SIGKILL) in a chosen phase; the survivor's end is timed from the kill: the server's
# exit when the host was killed, the host's exit when the server was. Phases, found from the
# link's trace (LUMIVANE_LINK_TRACE) in the run's standard error:
#
#   setup   the server serves the host's first set-up message (before the image goes over)
#   output  the render's output going back to the host (the host serves its first tile write)
#   finish  the host's finish call (selector 5): killed as the output call (selector 4) ends
#   lock    the victim holds the queues' locks: during the image transfer it is stopped, made
#           the holder of all four queue locks (see plant_lock_holds), then killed
#
# For each phase: trials that reached it, those that did not (the run was past the phase when
# it was seen), median and maximum of the survivor's end (seconds), how many took over 2 s, the
# failures (a survivor still running after 30 s, a host ended by a signal), and the trials that
# left files in the per-user folder once both sides had ended (counted before the folder is
# emptied for the next trial). Each trial's figures go to <scratch>/trials.txt as well.
#
#   bench/pluginlink/kill_trials.sh [trials per phase (40)] [phases (setup output finish lock)]
#
# Needs the targets lumivane5, fakehost and LumivaneFilter. Environment: LUMI_BUILD_DIR (default
# build/), LUMI_KILL_TRIALS_SIZE, LUMI_KILL_TRIALS_KEEP (keep the scratch folder).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${LUMI_BUILD_DIR:-$here/build}" && pwd)"
trials="${1:-40}"
size="${LUMI_KILL_TRIALS_SIZE:-6000x4000}"
shift || true
phases=("$@")
[ ${#phases[@]} -gt 0 ] || phases=(setup output finish lock)
fakehost="$build/bin/fakehost"
plugin="$build/plugins/LumivaneFilter.so"
for f in "$build/bin/lumivane5" "$fakehost" "$plugin"; do
  [ -e "$f" ] || { echo "kill_trials: $f is not built" >&2; exit 1; }
done

scratch="$(mktemp -d /tmp/lumi-kill-trials.XXXXXX)"
runtime="$(mktemp -d /dev/shm/lumi-kill-trials-run.XXXXXX)"
chmod 700 "$runtime"
cleanup() {
  [ -n "${LUMI_KILL_TRIALS_KEEP:-}" ] || rm -rf "$scratch" "$runtime"
}
trap cleanup EXIT
trap "exit 1" INT TERM
mkdir -p "$scratch"/{home,config/Tesselwick,data,cache,tmp}
printf '[FilterDialog]\nAnalyticsEnabled=false\nUser%%20Settings%%20Imported=true\n' >"$scratch/config/Tesselwick/lumivane5.conf"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$runtime"
export LUMIVANE_SERVER="$build/bin/lumivane5" LUMIVANE_APPDATA="$here/data" LUMIVANE_LINK_TRACE=1
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

# Microseconds of the wall clock.
now_us() { local t="${EPOCHREALTIME/[.,]/}"; echo "$t"; }
# Whether pid has ended (gone, or a zombie nobody reaped yet).
ended() {
  local state
  state="$(sed -n 's/^.*) \(.\).*$/\1/p' "/proc/$1/stat" 2>/dev/null)"
  [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}
# Polls every 10 ms until the command holds; false after $1 seconds.
within() {
  local end=$(( $(now_us) + $1 * 1000000 )); shift
  until "$@"; do
    (( $(now_us) > end )) && return 1
    sleep 0.01
  done
}
server_of() { cat "/proc/$1/task/$1/children" 2>/dev/null | awk '{print $1}'; }
traced() { grep -qE "$2" "$1" 2>/dev/null; }
folder() { echo "$runtime/com.tesselwick.lumivane5"; }
has_in_buffer() { ls "$(folder)" 2>/dev/null | grep -q '^In'; }

# Makes the stopped victim the holder of every queue lock of the session, as if it had been
# killed between taking one and letting it go: the lock word names it. A lock is held for
# microseconds, so waiting for a real hold by stopping the victim at random moments catches one
# too rarely to be of use.
plant_lock_holds() {
  local victim="$1" f word
  word="$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(( victim & 255 )) $(( victim >> 8 & 255 )) $(( victim >> 16 & 255 )) $(( victim >> 24 & 255 )))"
  for f in "$(folder)"/twipc*_mutex; do
    [ -f "$f" ] && printf "$word" | dd of="$f" bs=1 seek=4 conv=notrunc status=none
  done
  return 0
}

results="$scratch/trials.txt"
: >"$results"
for phase in "${phases[@]}"; do
  for (( t = 0; t < trials; ++t )); do
    victimSide=$([ $(( t % 2 )) -eq 0 ] && echo host || echo server)
    out="$scratch/run.out"; err="$scratch/run.err"
    "$fakehost" --plugin "$plugin" --width "${size%x*}" --height "${size#*x}" --depth 16 --no-dialogs >"$out" 2>"$err" &
    host=$!
    server=""
    reached=0
    within 60 eval '[ -n "$(server_of $host)" ] || ended $host'
    server="$(server_of "$host")"
    if [ -n "$server" ]; then
      case "$phase" in
        setup)  within 60 traced "$err" "^link-trace $server [0-9]* serve 2\b" && reached=1 ;;
        output) within 120 traced "$err" "^link-trace $host [0-9]* serve 20\b" && reached=1 ;;
        finish) within 120 traced "$err" "selector 4 end" && reached=1 ;;
        lock)   within 60 has_in_buffer && reached=1 ;;
      esac
    fi
    if [ "$victimSide" = host ]; then victim=$host; survivor=$server; else victim=$server; survivor=$host; fi
    if (( reached )) && [ "$phase" = lock ]; then
      kill -STOP "$victim"
      sleep 0.05 # a lock the survivor holds is let go meanwhile
      plant_lock_holds "$victim"
    fi
    if (( ! reached )) || [ -z "$survivor" ] || ended "$victim"; then
      echo "$phase $victimSide not-reached" >>"$results"
      echo "$phase $victimSide not-reached" >&2
      kill -9 "$host" $server 2>/dev/null; { wait "$host"; } 2>/dev/null
      within 10 eval '[ -z "$server" ] || ended "$server"'
      rm -rf "$(folder)"/* 2>/dev/null
      continue
    fi
    kill -9 "$victim"
    start="$(now_us)"
    if within 30 ended "$survivor"; then
      seconds="$(awk -v us=$(( $(now_us) - start )) 'BEGIN { printf "%.3f", us / 1e6 }')"
      verdict=ended
    else
      seconds=99; verdict=hung
      kill -9 "$survivor" 2>/dev/null
    fi
    { wait "$host"; } 2>/dev/null; status=$?
    if [ "$victimSide" = server ] && (( status > 128 )); then verdict="signal-$(( status - 128 ))"; fi
    # Both sides have ended: whatever is still in the folder was left behind.
    left="$(find "$(folder)" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)"
    echo "$phase $victimSide $verdict $seconds $left" >>"$results"
    printf '%s %-6s %-8s %s left %s\n' "$phase" "$victimSide" "$verdict" "$seconds" "$left" >&2
    (( left == 0 )) || ls "$(folder)" >&2
    rm -rf "$(folder)"/* 2>/dev/null
  done
done

echo "phase    trials  not_reached  median_s  max_s  over_2s  failures  left_files"
for phase in "${phases[@]}"; do
  sort -k4,4n "$results" | awk -v phase="$phase" '
    $1 == phase && $3 == "not-reached" { missed++; next }
    $1 == phase { n++; if ($5 > 0) left++; if ($3 != "ended") fail++; else { t[++m] = $4; if ($4 > 2) over++ } }
    END {
      median = m ? (m % 2 ? t[(m + 1) / 2] : (t[m / 2] + t[m / 2 + 1]) / 2) : 0
      printf "%-8s %6d  %11d  %8.3f  %5.3f  %7d  %8d  %10d\n", phase, n, missed, median, m ? t[m] : 0, over, fail, left
    }'
done
echo "trials: $results"
