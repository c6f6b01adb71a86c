# Shared by the benchmark scripts; sourced, not run.

# The least of three runs of a command that prints a time in seconds.
best() {
  local best_time="" t
  for _ in 1 2 3; do
    t=$("$@")
    if [ -z "$best_time" ] || awk -v a="$t" -v b="$best_time" 'BEGIN{exit !(a<b)}'; then
      best_time=$t
    fi
  done
  echo "$best_time"
}
