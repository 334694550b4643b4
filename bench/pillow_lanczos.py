#!/usr/bin/python3
"""Times Pillow's Lanczos resize on the sizes of Resize/SmoothShrink12MP
(4000 x 3000 RGB to 1000 x 750, one thread) and prints the median processor
time of the runs in milliseconds. Debian's python3-pil; scripts/bench sets
it beside our filter's time from the same run."""
import os
import sys
import time

from PIL import Image

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 7
source = Image.frombytes("RGB", (4000, 3000), os.urandom(4000 * 3000 * 3))
times = []
for _ in range(RUNS):
    start = time.process_time()
    source.resize((1000, 750), Image.LANCZOS)
    times.append((time.process_time() - start) * 1000.0)
times.sort()
print(f"{times[len(times) // 2]:.2f}")
