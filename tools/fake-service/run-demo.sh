#!/bin/sh
# Starts the stand-in service for a demo: makes a demo CA and a server
# certificate in the folder on first use, then serves on 127.0.0.1.
#   run-demo.sh [folder] [port] [packages]   (defaults: ~/quorva-demo 8443 folder/data/packages)
set -eu
dir=${1:-$HOME/quorva-demo}
case "$dir" in /*) ;; *) dir="$PWD/$dir" ;; esac
port=${2:-8443}
packages=${3:-}
case "$packages" in /* | "") ;; *) packages="$PWD/$packages" ;; esac
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir/data"
cd "$dir"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
if [ ! -f ca.pem ]; then
  # shellcheck disable=SC2086
  openssl req -x509 $ec -days 30 -subj "/CN=Quorva Demo CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout ca.key -out ca.pem 2>/dev/null
fi
if [ ! -f server.pem ]; then
  # shellcheck disable=SC2086
  openssl req $ec -subj /CN=127.0.0.1 -keyout server.key -out server.csr 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
    -extfile server.ext -out server.pem 2>/dev/null
fi
echo "CA to trust: $dir/ca.pem; uploads: $dir/data/uploads; requests: $dir/data/requests.jsonl" >&2
set -- --data "$dir/data" --cert server.pem --key server.key --port "$port" --verbose
if [ -n "$packages" ]; then set -- "$@" --packages "$packages"; fi
exec python3 "$here/fake_service.py" "$@"
