#!/usr/bin/env bash
# Builds the benchmarks in Release (build-release), runs each program once
# and prints one table: every ratio line the programs print, under what the
# ratio compares. Each program's whole output stays in build-release/bench/.
#
#   tools/bench.sh [-j JOBS] [PROGRAM...]     e.g. tools/bench.sh crc32_bench
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-release
jobs=()
if [[ ${1:-} == "-j" ]]; then
  jobs=(-j "$2")
  shift 2
fi

# What each program's ratios compare; a program missing here shows the
# first line of its source's opening comment.
declare -A compares=(
  [clock_bringup_bench]="clock tree, converter, link and front-end bring-up: its simulated time / the waits it must spend; six boards at once / one (simulated)"
  [cpld_poll_bench]="the SPI master's poll of the CPLD's control register through its map / one direct kernel-layer read (time)"
  [crc32_bench]="the record CRC-32 over 2 MiB / zlib's crc32 (time; at most 1 is zlib's throughput)"
  [engine_commit_bench]="forced commits of a frequency list and an NCO table through the engines / the same instructions straight to the register port (time)"
  [fifo_throughput_bench]="host-to-device FIFO wait, copy and grant per region size / memcpy of the same bytes (time)"
  [flashBringUp_bench]="the calibration store's bring-up read: its simulated time / the flash model's mandated waits"
  [fpga_download_bench]="DMA download of the largest image: its simulated time / the waits the board imposes; link memory / image size"
  [interrupt_service_bench]="the service routine for one DMA word / reading the status area and calling the handler (time)"
  [regaccess_bench]="an acknowledged instruction write and a read through the register port / one direct write of its block (time)"
  [regmap_bench]="by-id get and set on the clock chip's map / a plain array read of as many registers (time)"
  [request_path_bench]="one unreserveClock request from the I/O-control callback to the out-record / a null system call (time)"
  [routing_bench]="the route search from one seed / Boost Graph's Dijkstra on the same graph (time)"
  [sgl_fill_bench]="building the bridge's write lists for an FPGA image / memcpy of the image (time)"
  [simulated_time_bench]="5000 ms polls on simulated time (timed out, on a register, ended by a model event) / a plain 5000 ms simulated sleep (real time)"
)

bash tools/install.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_BENCHMARKS=ON >/dev/null
programs=("$@")
if [[ ${#programs[@]} -eq 0 ]]; then
  for src in benchmarks/*_bench.cpp; do programs+=("$(basename "$src" .cpp)"); done
fi
if ! ninja -C "$dir" "${jobs[@]}" "${programs[@]}" >"$dir/bench-build.log" 2>&1; then
  cat "$dir/bench-build.log" >&2
  exit 1
fi

mkdir -p "$dir/bench"
failed=0
for program in "${programs[@]}"; do
  echo "running $program" >&2
  # The ratio reporter colours its table whatever the output is.
  status=0
  "$dir/benchmarks/$program" >"$dir/bench/$program.raw" 2>&1 || status=$?
  sed 's/\x1b\[[0-9;]*m//g' "$dir/bench/$program.raw" >"$dir/bench/$program.txt"
  rm "$dir/bench/$program.raw"
  if [[ $status -ne 0 ]]; then
    echo "$program failed ($status): see $dir/bench/$program.txt" >&2
    failed=1
  fi
done

# Rows: a program with what its ratios compare, then its ratio lines.
rows=()
width=0
for program in "${programs[@]}"; do
  what=${compares[$program]:-$(sed -n '1s|^// *||p' "benchmarks/$program.cpp")}
  rows+=("$program: $what"$'\t')
  lines=$(sed -n 's/^ratio \(.*\): \([^:]*\)$/\1\t\2/p' "$dir/bench/$program.txt")
  if [[ -z $lines ]]; then
    lines=$'(no ratio line)\t-'
    failed=1
  fi
  while IFS=$'\t' read -r name value; do
    rows+=("  $name"$'\t'"$value")
    if ((${#name} + 2 > width)); then width=$((${#name} + 2)); fi
  done <<<"$lines"
done

echo
printf '%-*s  %s\n' "$width" "benchmark: what its ratios compare" "ratio"
for row in "${rows[@]}"; do
  label=${row%%$'\t'*}
  value=${row#*$'\t'}
  if [[ -z $value ]]; then
    echo "$label"
  else
    printf '%-*s  %s\n' "$width" "$label" "$value"
  fi
done
exit $failed
