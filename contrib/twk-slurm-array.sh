#!/bin/bash
# Converts one capture per task of a Slurm job array: task N converts the file
# named on line N of LIST with twk, into the same name with the extension
# replaced by .y, beside the input. The task ends with twk's own status
# (0 converted, 1 failed, 2 usage error), so Slurm records every file's
# outcome, and a rerun of the failed tasks replaces what they left (-y).
#
#   find /mnt/captures -name '*.uyvy' | sort > list
#   sbatch --array=1-$(wc -l < list) twk-slurm-array.sh list hd [TWK OPTIONS]
#
# Run directly, it converts line N when SLURM_ARRAY_TASK_ID=N is set.
#SBATCH --job-name=twk
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --mem=100M
#SBATCH --time=00:30:00
#SBATCH --output=twk-%A_%a.log

if [ $# -lt 2 ]; then
  echo "usage: twk-slurm-array.sh LIST SIZE [TWK OPTIONS] (in a job array, or with SLURM_ARRAY_TASK_ID=N)" >&2
  exit 2
fi
list=$1
size=$2
shift 2
task=${SLURM_ARRAY_TASK_ID-}
case $task in
  '' | *[!0-9]* | 0)
    echo "twk-slurm-array: SLURM_ARRAY_TASK_ID must be a line number of '$list' (from 1), not '$task'" >&2
    exit 2 ;;
esac
if [ ! -r "$list" ]; then
  echo "twk-slurm-array: cannot read the list '$list'" >&2
  exit 2
fi
input=$(sed -n "${task}p" "$list")
if [ -z "$input" ]; then
  echo "twk-slurm-array: '$list' has no line $task" >&2
  exit 2
fi

# The output is the input's name with its extension (if any) replaced by .y.
name=${input##*/}
if [[ $name == ?*.* ]]; then
  output=${input%.*}.y
else
  output=$input.y
fi
# twk reads a % in a name as a counter (%d, %04d); %% is a percent sign, so a
# name that holds one is passed with every % doubled and means that file.
exec twk -y -s "$size" "$@" -o "${output//%/%%}" -- "${input//%/%%}"
