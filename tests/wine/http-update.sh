#!/usr/bin/env bash
# The roads of the WinHTTP layer under Wine, each in a whole serial update of a
# KorvexQuill (the detector simulator as COM5) by korvex-updater-cli.exe:
#   http-update.sh redirect      the update server and the configuration server
#                                have moved: a second update server simulator
#                                redirects every request to the first (http to
#                                http, https to https, --ca-file checked on both)
#   http-update.sh https-to-http the configuration server redirects to plain
#                                http: refused, no release date, the update goes on
#   http-update.sh untrusted-final  the configuration server redirects to a host
#                                whose certificate --ca-file's CA did not sign
#   http-update.sh loop          the configuration server (plain http) redirects to itself:
#                                followed 5 times, then given up
#   http-update.sh proxy         --proxy names a loopback proxy: every request
#                                goes through it (GET of the absolute URL for
#                                http, CONNECT for https)
#   http-update.sh refused       the update server refuses the connection: the
#                                support log and the console give WinHTTP's words
#                                beside the number
# Environment: see rig-common.sh; PROXY_TOOL, the Linux build's korvex-test-proxy.
. "$(dirname "$0")/rig-common.sh"
case_name=${1:?redirect, https-to-http, untrusted-final, loop, proxy or refused}

start_server --size voice=6000 --size database=2500 --size firmware=3000
mkdir -p "$work/store"
start detector "$DETECTOR_SIM" --model "Korvex Quill" --store "$work/store" --unit-size 2048 \
  --image-unit-size 1024 --image-unit-count 8
detector_pid=$started
ln -sfn "$first_line" "$PREFIX/korvex-com5"
ca=$(winpath "$work/server.crt")

# A second simulator, named $1, that answers every request with 302 to $2 (same certificate).
start_front() {
  start "$1" "$SERVER_SIM" --ucode-file "$work/ucode" --key-file "$work/key" \
    --cert "$work/server.crt" --cert-key "$work/server.key" --log "$work/$1.log" --redirect-to "$2"
  front_http=${first_line%% *}
  front_https=${first_line##* }
  front_https=${front_https/127.0.0.1/localhost}
}
updated_as_served() {
  check "exit status 0 (got $cli_status)" test "$cli_status" -eq 0
  check "\"Updating OK\" shown" grep -q "Updater: Updating OK" "$work/cli.out"
  check "every block of voice, database and firmware loaded as served" \
    python3 "$here/check_loads.py" serial "$work/store" "$http_url" "$work/ucode" Q12345 2048 8192 voi:s 1:s efm:d
}
no_secret_logged() {
  check "the support log holds neither the access code nor the key" \
    bash -c "! grep -qF -e '$(cat "$work/ucode")' -e '$(cat "$work/key")' '$work/support.log'"
}

case "$case_name" in
redirect)
  start_front update-front "$http_url"
  update_front=$front_http
  start_front config-front "$https_url"
  run_cli --port COM5 --update-server "$update_front" --config-server "$front_https" --ca-file "$ca"
  stop "$detector_pid"
  # Before the served files are fetched again for the comparison.
  check "every request reached the update server after its redirect" \
    bash -c "test \$(grep -c '^update ucode=ok' '$work/requests.log') -eq 3 && grep -q '^config key=ok' '$work/requests.log'"
  updated_as_served
  check "release date over HTTPS through the redirect, --ca-file checked" \
    grep -q "Database release date : 2026-11-30" "$work/cli.out"
  check "the support log names each redirect of a file, where to" \
    bash -c "grep -c 'status 302, redirected to $http_url/api/get.php?ucode=\*\*\*&sn=Q12345' '$work/support.log' | grep -qx 3"
  check "and the configuration's" \
    grep -q "status 302, redirected to $https_url/.admin/api_config.php?key=\*\*\*" "$work/support.log"
  no_secret_logged
  ;;
https-to-http)
  start_front front "$http_url"
  run_cli --port COM5 --update-server "$http_url" --config-server "$front_https" --ca-file "$ca"
  stop "$detector_pid"
  updated_as_served
  check "no release date shown" bash -c "! grep -q 'Database release date' '$work/cli.out'"
  check "the plain-http server heard no configuration request" bash -c "! grep -q '^config ' '$work/requests.log'"
  check "the support log says the redirect was refused" \
    grep -q "api_config.php?key=\*\*\*: no reply, .*redirect" "$work/support.log"
  no_secret_logged
  ;;
untrusted-final)
  # The final host's certificate is its own (self-signed): --ca-file does not vouch for it.
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$work/other.key" -out "$work/other.crt" 2>/dev/null
  start other "$SERVER_SIM" --ucode-file "$work/ucode" --key-file "$work/key" \
    --cert "$work/other.crt" --cert-key "$work/other.key" --log "$work/other.log"
  other_https=${first_line##* }
  other_https=${other_https/127.0.0.1/localhost}
  start_front front "$other_https"
  run_cli --port COM5 --update-server "$http_url" --config-server "$front_https" --ca-file "$ca"
  stop "$detector_pid"
  updated_as_served
  check "no release date shown" bash -c "! grep -q 'Database release date' '$work/cli.out'"
  check "the support log names the redirect" \
    grep -q "status 302, redirected to $other_https/.admin/api_config.php?key=\*\*\*" "$work/support.log"
  check "and says the final host's certificate was refused" \
    grep -q "api_config.php?key=\*\*\*: no reply, .*certificate" "$work/support.log"
  check "that host heard nothing of the request (its certificate is checked before the URL is sent)" \
    bash -c "! grep -q '^config ' '$work/other.log'"
  no_secret_logged
  ;;
proxy)
  start proxy "$PROXY_TOOL" --log "$work/proxy.log"
  proxy_pid=$started
  proxy_url=$first_line
  # Wine's WinHTTP takes a proxy whose host name is the server's for no proxy
  # at all (it then sends the origin form, or TLS without a CONNECT): the
  # proxy is named 127.0.0.1, both servers localhost. Windows looks at the
  # proxy setting alone.
  update_url=${http_url/127.0.0.1/localhost}
  run_cli --port COM5 --proxy "$proxy_url" --update-server "$update_url" --config-server "$https_url" --ca-file "$ca"
  stop "$detector_pid"
  stop "$proxy_pid"
  # Before the served files are fetched again for the comparison.
  check "nothing reached the server but through the proxy" \
    bash -c "test \$(wc -l <'$work/proxy.log') -eq \$(wc -l <'$work/requests.log')"
  check "each file request went through the proxy as a GET of its absolute URL" \
    bash -c "test \$(grep -c '^GET $update_url/api/get.php?' '$work/proxy.log') -eq 3"
  check "the configuration request through a tunnel" grep -qx "CONNECT localhost:${https_url##*:} HTTP/1.1" "$work/proxy.log"
  updated_as_served
  check "release date over HTTPS through the proxy" grep -q "Database release date : 2026-11-30" "$work/cli.out"
  ;;
loop)
  start_front front self  # its plain-http side, which redirects to itself
  run_cli --port COM5 --update-server "$http_url" --config-server "$front_http"
  stop "$detector_pid"
  updated_as_served
  check "no release date shown" bash -c "! grep -q 'Database release date' '$work/cli.out'"
  check "the first request and 5 redirects asked, no more" \
    bash -c "test \$(grep -c '^redirect method=GET ' '$work/front.log') -eq 6"
  check "the support log names the 5 redirects followed and says why it stopped" \
    bash -c "test \$(grep -c 'status 302, redirected to' '$work/support.log') -eq 5 && grep -q 'api_config.php?key=\*\*\*: no reply, .*stopped after 5 redirects' '$work/support.log'"
  no_secret_logged
  ;;
refused)
  refused_url="http://127.0.0.1:$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  run_cli --port COM5 --update-server "$refused_url" --config-server "$https_url" --ca-file "$ca"
  stop "$detector_pid"
  check "exit status 4 (got $cli_status)" test "$cli_status" -eq 4
  check "\"Web server error\" shown" grep -q "Updater: Web server error" "$work/cli.out"
  check "the support log gives WinHTTP's words beside the number" \
    grep -qE "api/get.php\?ucode=\*\*\*.*: [A-Za-z]+ [A-Za-z][^(:]* \(12029\)" "$work/support.log"
  check "and so does the console" grep -qE ": [A-Za-z]+ [A-Za-z][^(:]* \(12029\)" "$work/cli.out"
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
[ -n "${KORVEX_SHOW_LOGS:-}" ] && show_logs
finish
