#!/bin/bash
# Shows that renders are byte-identical between two versions of the code: renders every factory
# look on fixed scenes with a fixed grain seed (tools/lookdigest) with the current tree and with
# a base version, and compares the digests.
#
#   scripts/render-identity.sh [BASE]          base: a commit (default: main); it is built in a
#                                              temporary worktree (ccache, where installed, keeps
#                                              this short)
#   scripts/render-identity.sh record FILE     digests of the current build into FILE
#   scripts/render-identity.sh compare FILE    the current build's digests against FILE
#
# BUILD (default: build) is the current tree's build folder; JOBS (default 3) the build's jobs.
# The base must contain tools/lookdigest and the pipeline's fixed seed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
jobs=${JOBS:-3}

digests() { # <source tree> <build folder> <out file>
    if [ ! -f "$2/CMakeCache.txt" ]; then
        local launcher=()
        if command -v ccache >/dev/null; then
            launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
        fi
        cmake -S "$1" -B "$2" -G Ninja "${launcher[@]}" >/dev/null
    fi
    cmake --build "$2" -j"$jobs" --target lumi-lookdigest >/dev/null
    "$2/bin/lumi-lookdigest" --data "$1/data" >"$3"
}

compare() { # <reference file> <new file>
    if diff -u "$1" "$2"; then
        echo "identical: $(wc -l <"$2") renders"
    else
        echo "renders differ (lines above)" >&2
        return 1
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "${1:-}" in
record)
    digests "$root" "$build" "${2:?file}"
    echo "recorded $(wc -l <"$2") renders in $2"
    ;;
compare)
    digests "$root" "$build" "$work/new.txt"
    compare "${2:?file}" "$work/new.txt"
    ;;
*)
    base=${1:-main}
    git -C "$root" worktree add --detach "$work/base" "$base" >/dev/null
    trap 'git -C "$root" worktree remove --force "$work/base" >/dev/null 2>&1; rm -rf "$work"' EXIT
    digests "$work/base" "$work/base-build" "$work/base.txt"
    digests "$root" "$build" "$work/new.txt"
    compare "$work/base.txt" "$work/new.txt"
    ;;
esac
