#!/usr/bin/env bash
# The gallery draws the same images every run: its fixed identity, fixed clock and stopped endless
# animations leave nothing that changes from one run to the next. Draws it twice into two folders
# and compares every image byte for byte.
#
# Usage: gallery-repeats.sh GALLERY-PROGRAM WORK-FOLDER
set -u
program=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
for run in first second; do
  QT_QPA_PLATFORM=offscreen FH_DEBUG=0 "$program" "$work/$run" >"$work/$run.log" 2>&1 ||
    { echo "the $run run failed:"; cat "$work/$run.log"; exit 1; }
done
images=0
differ=0
for image in "$work"/first/*.png; do
  images=$((images + 1))
  if ! cmp -s "$image" "$work/second/${image##*/}"; then
    echo "differs between runs: ${image##*/}"
    differ=$((differ + 1))
  fi
done
[ "$images" -gt 0 ] || { echo "the gallery drew no image"; exit 1; }
[ "$(ls "$work"/second/*.png | wc -l)" = "$images" ] || { echo "the runs drew different sets of images"; exit 1; }
[ "$differ" = 0 ] || exit 1
echo "ok: $images images the same in both runs"
