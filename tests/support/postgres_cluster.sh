#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL cluster for the tests and benchmarks:
#   postgres_cluster.sh start STATE_FILE   # writes the socket folder to STATE_FILE
#   postgres_cluster.sh stop STATE_FILE
# The cluster lives in a new temporary folder, listens on a Unix socket there only (no TCP
# port), and trusts its one user "yarno". PostgreSQL refuses to run as root, so under root
# it runs as the unprivileged user "nobody".
set -euo pipefail
action="$1"
state="$2"

bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)"
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "postgres_cluster: PostgreSQL is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

as_owner=()
if [ "$(id -u)" = "0" ]; then
  as_owner=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
fi

case "$action" in
  start)
    dir="$(mktemp -d "${TMPDIR:-/tmp}/yarno-pg.XXXXXX")"
    if [ "${#as_owner[@]}" -gt 0 ]; then chown nobody "$dir"; fi
    "${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U yarno -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
      > "$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # fsync off: the tests kill the service, never the database, and want speed.
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-k $dir -c listen_addresses= -c fsync=off -c max_connections=200" start > /dev/null \
      || { cat "$dir/server.log" >&2; exit 1; }
    echo "$dir" > "$state"
    ;;
  stop)
    [ -f "$state" ] || exit 0
    dir="$(cat "$state")"
    case "$dir" in "${TMPDIR:-/tmp}"/yarno-pg.*) ;; *) echo "postgres_cluster: odd state $dir" >&2; exit 1 ;; esac
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop > /dev/null 2>&1 || true
    rm -rf "$dir" "$state"
    ;;
  *)
    echo "usage: postgres_cluster.sh start|stop STATE_FILE" >&2
    exit 2
    ;;
esac
