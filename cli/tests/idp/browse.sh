#!/usr/bin/env bash
# Plays the user's browser against the test provider: opens the URL it is given, signs in on
# the development login page and confirms every form until no form is left (following a
# redirect to the CLI's loopback callback on the way). With TARN_TEST_BROWSER_ABORT set it
# cancels on the login page instead. Trusts the CA in $IDP_CA; logs to $TARN_TEST_BROWSER_LOG.
set -euo pipefail
url=$1
log=${TARN_TEST_BROWSER_LOG:-/dev/null}
jar=$(mktemp)
page=$(mktemp)
trap 'rm -f "$jar" "$page"' EXIT

fetch() { curl -sS --max-time 20 --cacert "$IDP_CA" -c "$jar" -b "$jar" -L -o "$page" -w '%{url_effective}' "$@"; }
origin_of() { sed -E 's#^(https?://[^/]+).*#\1#' <<<"$1"; }
absolute() { if [[ $1 == /* ]]; then echo "$(origin_of "$2")$1"; else echo "$1"; fi; }

where=$(fetch "$url")
echo "open $url -> $where" >>"$log"
for _ in 1 2 3 4 5 6 7 8; do
  form=$(sed -n '/<form/,/<\/form>/{p;/<\/form>/q}' "$page")
  if [ -z "$form" ]; then
    echo "done at $where" >>"$log"
    exit 0
  fi
  if [ -n "${TARN_TEST_BROWSER_ABORT:-}" ] && grep -q 'name="login"' <<<"$form"; then
    abort=$(grep -o 'href="[^"]*/abort"' "$page" | head -1 | cut -d'"' -f2)
    where=$(fetch "$(absolute "$abort" "$where")")
    echo "aborted -> $where" >>"$log"
    exit 0
  fi
  action=$(grep -o 'action="[^"]*"' <<<"$form" | head -1 | cut -d'"' -f2)
  args=()
  while IFS= read -r input; do
    name=$(grep -o 'name="[^"]*"' <<<"$input" | cut -d'"' -f2)
    value=$(grep -o 'value="[^"]*"' <<<"$input" | cut -d'"' -f2 || true)
    [ -n "$name" ] && args+=(--data-urlencode "$name=$value")
  done < <(grep -o '<input[^>]*type="hidden"[^>]*>' <<<"$form" || true)
  if grep -q 'name="login"' <<<"$form"; then
    args+=(--data-urlencode "login=ann" --data-urlencode "password=any")
  fi
  target=$(absolute "$action" "$where")
  where=$(fetch "${args[@]}" "$target")
  echo "post $target -> $where" >>"$log"
done
echo "gave up at $where" >>"$log"
exit 1
