# The steps that scripts/run-example and scripts/run-tests share. Each says what it is about to do,
# so that a long step does not look like a hang. Sourced, with $here the source tree.

say() { printf '\n== %s\n' "$*"; }

# configure_build DIR [CMAKE_ARGS...]: a new build directory gets Ninja; an existing one keeps its
# generator, and the settings in its cache except those given here.
configure_build() {
  local dir=$1
  shift
  local generator=(-G Ninja)
  [ -f "$dir/CMakeCache.txt" ] && generator=()
  say "Configuring the build in $dir (CMake, a few seconds)"
  cmake -S "$here" -B "$dir" "${generator[@]}" "$@"
}

# build_targets DIR WHAT [TARGET]: builds TARGET (without one, everything) on every core.
build_targets() {
  local dir=$1 what=$2 target=${3:-}
  if [ -f "$dir/build.ninja" ]; then
    local steps
    steps=$(ninja -C "$dir" -t commands ${target:+"$target"} | wc -l)
    say "Building $what on $(nproc) cores: $steps steps, fewer when some are built already; ninja counts them as [done/total]"
  else
    say "Building $what on $(nproc) cores"
  fi
  echo "Some steps (the generated sources of the records) take up to a minute each: the count stands still meanwhile."
  cmake --build "$dir" -j "$(nproc)" ${target:+--target "$target"}
}
