#!/bin/sh
# Makes the example series of the cyclic mode: in FOLDER (default ./series) the data files
# ser1.dat ... serCOUNT.dat (default 10), X-ray patterns of PbSO4 that the program calculates
# with counting noise from series_sim.pcr, the cell growing linearly with the file number
# (a = 8.4700 + 0.0030 n, b = 5.3920 + 0.0020 n, c = 6.9500 + 0.0025 n angstrom), and ser.pcr,
# a copy of series_fit.pcr that refines them. Then, in FOLDER:
#
#   printf 'ser\n\n1\n10\n' | PROGRAM cyc
#
# Usage: make_series.sh [PROGRAM [FOLDER [COUNT]]]; PROGRAM defaults to the release build.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/default/kestovar}
folder=${2:-series}
count=${3:-10}
case $program in /*) ;; *) program=$(pwd)/$program ;; esac
mkdir -p "$folder"
cd "$folder"
if [ "$(pwd)" = "$here" ]; then
  echo "make_series.sh: choose a folder other than examples/ itself" >&2
  exit 2
fi
n=1
while [ "$n" -le "$count" ]; do
  # The cell line follows the line that names a, b and c.
  awk -v n="$n" '
    cell { printf "  %9.6f  %9.6f  %9.6f  90.000000  90.000000  90.000000\n",
                  8.47 + 0.003 * n, 5.392 + 0.002 * n, 6.95 + 0.0025 * n
           cell = 0; next }
    /^! +a +b +c +alpha/ { cell = 1 }
    { print }' "$here/series_sim.pcr" > series_sim.pcr
  "$program" series_sim < /dev/null > /dev/null
  mv series_sim.sim "ser$n.dat"
  n=$((n + 1))
done
rm -f series_sim.pcr series_sim.out series_sim.sum series_sim.html series_sim.new
cp "$here/series_fit.pcr" ser.pcr
echo "make_series.sh: ser1.dat ... ser$count.dat and ser.pcr are in $(pwd)"
