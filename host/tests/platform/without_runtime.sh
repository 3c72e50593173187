#!/usr/bin/env bash
# The real program on a machine without the WebView2 runtime (wine has none):
# under automation the missing-runtime dialog's text is printed and the dialog
# closes by itself; then "Failed to setup app: " and the reason on standard
# error, exit code 1, and nothing written into the program's folders.
#
#   without_runtime.sh <wine-run> <quorvale.exe>      (WINEPREFIX names the prefix)
set -uo pipefail
wine_run="$1"
program="$2"
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
folders=("$WINEPREFIX"/drive_c/users/*/AppData/Roaming/fr.altrevia.quorvale "$WINEPREFIX"/drive_c/users/*/AppData/Local/fr.altrevia.quorvale)
rm -rf "${folders[@]}"

QUORVALE_AUTOMATION=true timeout 120 "$wine_run" "$program" >"$out/stdout" 2>"$out/stderr"
code=$?
# Windows' text mode ends lines with CR LF.
sed -i 's/\r$//' "$out/stdout" "$out/stderr"
failed=0
fail() { echo "without_runtime: $*" >&2; failed=1; }

[[ $code -eq 1 ]] || fail "exit code $code, expected 1"
grep -qx 'Could not find the WebView2 Runtime.' "$out/stdout" || fail "the dialog's first paragraph is missing"
grep -qx 'Make sure it is installed or download it from https://developer.microsoft.com/microsoft-edge/webview2/' "$out/stdout" \
  || fail "the dialog's link paragraph is missing"
grep -qx 'You may have it installed on another user account, but it is not available for this one.' "$out/stdout" \
  || fail "the dialog's last paragraph is missing"
grep -q '^Failed to setup app: WebView2 Runtime introuvable (0x80070002)' "$out/stderr" \
  || fail "no 'Failed to setup app' line for the missing runtime"
# Nothing was opened for writing: no store, no cookie file, no temporary file.
written="$(find "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/fr.altrevia.quorvale \
                "$WINEPREFIX"/drive_c/users/*/AppData/Local/fr.altrevia.quorvale -type f 2>/dev/null)"
[[ -z $written ]] || fail "files written: $written"

if ((failed)); then
  echo "--- standard output"; cat "$out/stdout"
  echo "--- standard error"; cat "$out/stderr"
fi
exit "$failed"
