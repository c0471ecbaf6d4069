#!/bin/sh
# Stands in for pkexec in tests: exits with $FAKE_PKEXEC_EXIT when it is set, else runs its arguments.
# With $FAKE_PKEXEC_FSIZE (ulimit -f units) the tool's files cannot grow past that size, as on a
# full disk: its writes fail with "File too large".
if [ -n "$FAKE_PKEXEC_EXIT" ]; then exit "$FAKE_PKEXEC_EXIT"; fi
if [ -n "$FAKE_PKEXEC_FSIZE" ]; then trap '' XFSZ; ulimit -f "$FAKE_PKEXEC_FSIZE"; fi
exec "$@"
