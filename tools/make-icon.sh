#!/usr/bin/env bash
# Renders the program icon from its drawing: resources/icons/sorvel.svg ->
# resources/icons/sorvel.png. Needs rsvg-convert (apt-get install -y librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
rsvg-convert -w 128 -h 128 "$here/resources/icons/sorvel.svg" -o "$here/resources/icons/sorvel.png"
