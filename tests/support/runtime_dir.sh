# Sourced by the compositor fixtures (wayland.sh, desktop.sh), with $name and
# $runtimefile (DIR/NAME.runtime) set. A compositor's runtime directory holds its sockets,
# whose paths may not pass 107 bytes: it is made short, in TMPDIR, wherever DIR is, and
# NAME.runtime names it.
runtime=""

make_runtime() {
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/scanpane-run-XXXXXX") ||
    { echo "${0##*/}: $name: cannot make a runtime directory in ${TMPDIR:-/tmp}" >&2; exit 1; }
  echo "$runtime" >"$runtimefile"
}

remove_runtime() {
  if [[ -f $runtimefile ]]; then
    local made
    made=$(cat "$runtimefile")
    [[ -n $made ]] && rm -rf "$made"
  fi
  rm -rf "$runtimefile"
}
