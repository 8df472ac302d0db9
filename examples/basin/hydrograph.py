#!/usr/bin/env python3
"""The outlet's four years as a picture: the basin's daily precipitation on top (bars hanging
from the top edge) and the daily discharge at the outlet below, on a logarithmic axis so that
the low flows between the floods show as well as the floods.

    python3 examples/basin/hydrograph.py [out/basin/out] [<picture>]

Writes the picture into the run's output folder (hydrograph.png there) unless told another
name; the one beside this script, which the README shows, changes only when named.
Reads precipitation.tab (the basin's mean, column tot_average, after the gauge correction)
and discharge.tab (the outlet, subbasin 66, its first subbasin column) of a run. Draws with
PIL only (python3-pil, which scripts/install-deps installs).
"""
import datetime
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 1400, 640
LEFT, RIGHT, TOP, BOTTOM = 90, 20, 40, 50
SPLIT = 0.3                      # share of the plot height given to the precipitation
P_MAX = 80.0                     # [mm per day] at the lower edge of the precipitation panel
Q_LOW, Q_HIGH = 0.1, 100.0       # [m3/s] range of the logarithmic discharge axis


def table_rows(path):
    """(date, fields after the date) of every day of a statistics table."""
    rows = []
    with open(path) as f:
        for line in f.read().splitlines()[3:]:
            fields = line.split('\t')
            if not fields[0].strip().isdigit():
                break  # goodness-of-fit blocks follow the days when there are any
            date = datetime.date(int(fields[0]), int(fields[1]), int(fields[2]))
            rows.append((date, [float(v) for v in fields[4:]]))
    return rows


def font(size):
    for path in ('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
                 '/usr/share/fonts/dejavu/DejaVuSans.ttf'):
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    return ImageFont.load_default()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else 'out/basin/out'
    png = sys.argv[2] if len(sys.argv) > 2 else os.path.join(out, 'hydrograph.png')
    rain = table_rows(os.path.join(out, 'precipitation.tab'))
    flow = table_rows(os.path.join(out, 'discharge.tab'))
    if [d for d, _ in rain] != [d for d, _ in flow]:
        sys.exit('hydrograph.py: the two tables cover different days')
    days = len(rain)
    image = Image.new('RGB', (WIDTH, HEIGHT), 'white')
    draw = ImageDraw.Draw(image)
    small, label = font(13), font(15)
    x0, x1 = LEFT, WIDTH - RIGHT
    top0 = TOP
    top1 = TOP + SPLIT * (HEIGHT - TOP - BOTTOM)
    low0 = top1 + 15
    low1 = HEIGHT - BOTTOM

    def x(day):
        return x0 + (x1 - x0) * day / days

    def y_rain(p):
        return top0 + (top1 - top0) * min(p, P_MAX) / P_MAX

    def y_flow(q):
        q = min(max(q, Q_LOW), Q_HIGH)
        share = (math.log10(q) - math.log10(Q_LOW)) / (math.log10(Q_HIGH) - math.log10(Q_LOW))
        return low1 - (low1 - low0) * share

    # Year lines and labels.
    for k, (date, _) in enumerate(rain):
        if date.month == 1 and date.day == 1:
            draw.line([(x(k), top0), (x(k), low1)], fill=(200, 200, 200))
        if date.month == 7 and date.day == 1:
            draw.text((x(k), low1 + 8), str(date.year), fill='black', font=label, anchor='mt')
    # Precipitation axis and bars.
    for p in (0, 20, 40, 60, 80):
        draw.line([(x0 - 5, y_rain(p)), (x0, y_rain(p))], fill='black')
        draw.text((x0 - 8, y_rain(p)), str(p), fill='black', font=small, anchor='rm')
    for k, (_, values) in enumerate(rain):
        p = values[-1]
        if p > 0.0:
            draw.rectangle([x(k), top0, max(x(k + 1) - 0.2, x(k)), y_rain(p)], fill=(40, 90, 200))
    draw.rectangle([x0, top0, x1, top1], outline='black')
    # Discharge axis, grid and line.
    for e in range(int(math.log10(Q_LOW)), int(math.log10(Q_HIGH)) + 1):
        q = 10.0 ** e
        draw.line([(x0, y_flow(q)), (x1, y_flow(q))], fill=(225, 225, 225))
        draw.line([(x0 - 5, y_flow(q)), (x0, y_flow(q))], fill='black')
        draw.text((x0 - 8, y_flow(q)), f'{q:g}', fill='black', font=small, anchor='rm')
    points = [(x(k + 0.5), y_flow(values[0])) for k, (_, values) in enumerate(flow)]
    draw.line(points, fill=(0, 0, 0), width=1)
    draw.rectangle([x0, low0, x1, low1], outline='black')
    # Titles.
    draw.text((x0, 12), 'Example basin, 2012-2015: basin precipitation [mm/day] (top) and '
              'discharge at the outlet, subbasin 66 [m3/s, log scale] (below)',
              fill='black', font=label)
    draw.text((18, (top0 + top1) / 2), 'P', fill='black', font=label, anchor='mm')
    draw.text((18, (low0 + low1) / 2), 'Q', fill='black', font=label, anchor='mm')
    image.save(png, optimize=True)
    print(png)


if __name__ == '__main__':
    main()
