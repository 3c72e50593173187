#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the program: runs it and records its
# exit code, which WebDriver itself cannot report.
"$QUORVALE_E2E_BIN" "$@"
code=$?
printf '%s' "$code" > "$QUORVALE_E2E_EXIT_FILE.tmp" && mv "$QUORVALE_E2E_EXIT_FILE.tmp" "$QUORVALE_E2E_EXIT_FILE"
exit "$code"
