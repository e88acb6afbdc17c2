# Sourced by the scripts that start the demo service or other loopback servers
# (scripts/run, scripts/test-e2e, e2e/desktop/session.sh). The service's address is
# the one build setting SELMORA_SERVICE_URL in the build folder's CMake cache; its
# default lives in CMakeLists.txt and nowhere else.

# The service address the build in folder $1 was configured with.
build_service_url() {
  sed -n 's/^SELMORA_SERVICE_URL:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null | head -1
}

# The port of a loopback http:// address ($1); fails, printing nothing, for any other address.
loopback_port() {
  [[ "$1" =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)/?$ ]] || return 1
  echo "${BASH_REMATCH[2]}"
}

# Whether something accepts connections on 127.0.0.1:$1.
port_answers() {
  python3 -c "import socket;socket.create_connection(('127.0.0.1',$1),0.2)" 2>/dev/null
}

# Waits up to ten seconds for 127.0.0.1:$1 to accept connections; with a PID as $2, gives
# up early when that process is gone.
wait_port() {
  for _ in $(seq 1 100); do
    port_answers "$1" && return 0
    if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then break; fi
    sleep 0.1
  done
  port_answers "$1"
}

# A loopback port nobody listens on right now.
free_port() {
  python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'
}
