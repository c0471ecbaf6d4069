#!/bin/sh
# Stands in for sudo in tests: records its arguments (one a line) in $PRIVRUN_RECORD, then runs them.
if [ -n "$PRIVRUN_RECORD" ]; then
  for a in "$@"; do printf '%s\n' "$a"; done > "$PRIVRUN_RECORD"
fi
exec "$@"
