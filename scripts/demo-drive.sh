# shellcheck shell=bash disable=SC2154 # work, build and serial are demo.sh's
# Part of demo.sh (sourced): a virtual detector that is a removable drive. Its
# volume is a FAT image with the detector's label and the marker in sector 1; a
# plain folder stands for the drive's mounted root.
drive_root="$work/drive-root"
drive_image="$work/drive.img"
mkdir -p "$drive_root" "$work/drive-loads"
label="K-ST"
[ "$serial" != none ] && label="K-ST00$serial"
# Four reserved sectors keep sector 1 free for the marker. The marker goes in
# once the updater runs: a detector found already attached at start-up is only
# taken into use after it has been plugged in again.
mkfs.vfat -C -R 4 -n "$label" "$drive_image" 2048 >/dev/null
plug_in() {
  sleep 2
  printf 'BRMSC\0' | dd of="$drive_image" bs=1 seek=512 conv=notrunc status=none
  echo "== the drive detector is plugged in"
}
echo "   volume label $label, root $drive_root, volume $drive_image"
start detector "$build/tools/detector_sim/korvex-detector-sim" --drive "$drive_root=$drive_image" \
  --load-marker "$(setting LoadCommandMarker)" --record "$work/drive-loads"
args+=(--drive "$drive_root=$drive_image")
