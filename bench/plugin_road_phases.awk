# The phases of one plug-in road run, from the link's trace (LUMIVANE_LINK_TRACE=1; the lines
# "link-trace <pid> <microseconds> <event...>" that fakehost, the filter plug-in and the server
# write to the same standard error). bench/plugin_road.sh runs it with LUMI_BENCH_PHASES=1;
# by hand: awk -f bench/plugin_road_phases.awk <log of fakehost --timing with the trace on>
#
# Per selector call of the host: its wall time, the requests the server took from the plug-in,
# how long the plug-in's calls (and its request to render, 23) waited in the queue for a poll
# tick of the server to take them (the link's timer: 10 ms a tick while the run is set up,
# 100 ms once a render was asked for; one request a tick, so a call also waits for the ticks of
# the messages before it), and the requests the plug-in served. The start is split at the server's answer to the ping (its
# process start: spawn to main, main to the adapter, the adapter to its first tick); the
# continue step at the render's begin and end (the layer's bands as they arrived, the time the
# render spent in output writes, the plug-in told of the end).
$1 == "link-trace" {
    pid = $2; t = $3 / 1000.0; ev = $4
    if (ev == "selector") {
        host = pid
        if ($6 == "begin") sb[$5] = t; else se[$5] = t
        next
    }
    if (ev == "main" || ev == "adapter" || ev == "tick" || ev == "render" || ev == "band" || ev == "write")
        server = pid
    n++; P[n] = pid; T[n] = t; E[n] = ev; A[n] = $5; B[n] = $6; W[n] = $8
}
function between(t, from, to) { return t >= from && t <= to }
END {
    if (!server || !(5 in se)) {
        print "plugin_road_phases: no complete traced run in the input" > "/dev/stderr"
        exit 1
    }
    for (i = 1; i <= n; i++) {
        if (P[i] == server) {
            if (E[i] == "main") tMain = T[i]
            else if (E[i] == "adapter") tAdapter = T[i]
            else if (E[i] == "render" && A[i] == "begin") tRenderBegin = T[i]
            else if (E[i] == "render" && A[i] == "end") tRenderEnd = T[i]
            else if (E[i] == "serve" && A[i] == "0" && !tPingServed) tPingServed = T[i]
            else if (E[i] == "band") { if (!tFirstBand) tFirstBand = T[i]; tLastBand = T[i]; bands++ }
            else if (E[i] == "write" && A[i] == "enter") { writes++; writeEnter = T[i] }
            else if (E[i] == "write") writeTime += T[i] - writeEnter
        } else {
            if (E[i] == "spawn") tSpawn = T[i]
            else if (E[i] == "reply" && A[i] == "0") tPingReply = T[i]
            else if (E[i] == "serve" && A[i] == "24") tTold = T[i]
        }
    }
    # Each request the server took, matched with the plug-in's send of that selector (in order).
    for (i = 1; i <= n; i++) {
        if (P[i] != server && (E[i] == "send" || E[i] == "call")) {
            queue[A[i], ++queued[A[i]]] = T[i]
            blocking[A[i], queued[A[i]]] = E[i] == "call" || A[i] == "23"
        }
        if (P[i] == server && E[i] == "serve") {
            k = ++taken[A[i]]
            if ((A[i], k) in queue && blocking[A[i], k]) { waitOf[i] = T[i] - queue[A[i], k]; hasWait[i] = 1 }
        }
    }
    printf "%-44s %9s %9s %11s %9s\n", "phase", "ms", "server", "calls wait", "plug-in"
    printf "%-44s %9s %9s %11s %9s\n", "", "", "took", "ticks (ms)", "served"
    row("prepare (selector 2)", sb[2], se[2])
    row("start (selector 3)", sb[3], se[3])
    row("  server's start: spawn to the ping's answer", tSpawn, tPingReply)
    printf "    spawn to main %.1f ms, main to the adapter %.1f ms, adapter to the first answer %.1f ms\n", \
        tMain - tSpawn, tAdapter - tMain, tPingServed - tAdapter
    row("  set-up requests", tPingReply, se[3])
    row("continue (selector 4)", sb[4], se[4])
    row("  until the render began", sb[4], tRenderBegin)
    row("  render", tRenderBegin, tRenderEnd)
    printf "    layer: first band %.1f ms, all %d bands %.1f ms after the begin; %d output writes held the render %.1f ms\n", \
        tFirstBand - tRenderBegin, bands, tLastBand - tRenderBegin, writes, writeTime
    row("  render's end until the plug-in knew", tRenderEnd, tTold)
    row("finish (selector 5)", sb[5], se[5])
    printf "%-44s %9.1f\n", "prepare to finish", se[5] - sb[2]
}
function row(name, from, to,    i, took, waits, served) {
    for (i = 1; i <= n; i++) {
        if (!between(T[i], from, to)) continue
        if (P[i] == server && E[i] == "serve") { took++; if (hasWait[i]) waits += waitOf[i] }
        if (P[i] != server && E[i] == "serve") served++
    }
    printf "%-44s %9.1f %9d %11.1f %9d\n", name, to - from, took, waits, served
}
