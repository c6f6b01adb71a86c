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

# The time of one command line, startup included.
run_tool() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN{printf "%.4f", e - s}'
}
