#!/bin/sh
# Stands in for pkexec in tests: exits with $FAKE_PKEXEC_EXIT when it is set, else runs its arguments.
if [ -n "$FAKE_PKEXEC_EXIT" ]; then exit "$FAKE_PKEXEC_EXIT"; fi
exec "$@"
