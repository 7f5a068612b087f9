#!/usr/bin/env bash
# Compiles de_DE.UTF-8, whose decimal point is a comma, into the given folder, for the runs of
# the suite that check that numbers are read and written the same under any locale.
set -euo pipefail
folder=$1
mkdir -p "$folder"
if [ ! -d "$folder/de_DE.UTF-8" ]; then
    # localedef exits with 1 on mere warnings; the folder tells whether it worked.
    localedef -i de_DE -f UTF-8 "$folder/de_DE.UTF-8" || true
fi
test -d "$folder/de_DE.UTF-8"
