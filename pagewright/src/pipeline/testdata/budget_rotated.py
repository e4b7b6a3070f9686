#!/usr/bin/python3
"""Writes budget_rotated.tex: an energy budget set as a table on a landscape page, which
pdflscape turns with /Rotate 90 (dvipdfmx writes its Computer Modern fonts as Type 1C)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ITEMS = ["Street lighting", "Town hall", "Primary school", "Gym", "Sports hall", "Pool",
         "Library", "Fire station", "Depot", "Water works", "Sewage plant", "Pumping station", "Museum",
         "Stadium", "Market hall", "Crypt", "Car park", "Bus station", "Nursery", "Care home", "Clinic",
         "Youth club", "Ice rink", "Harbour", "Bridge lights", "Tunnel fans", "Traffic signals", "Fountains"]
UNITS = ["kWh", "kW", "kVAr", "tCO2", "mWh"]


def main():
    rows = []
    for i, name in enumerate(ITEMS):
        a = 1200 + (i * 7919) % 98000
        b = a + (i * 131) % 4000 - 1500
        unit = UNITS[i % len(UNITS)]
        grid = ["LV/kVA", "MV/kVA", "LV/kVAr", "HV/MVA"][i % 4]
        rows.append(r"%d & %s & %s & %s & %s & %s & %s/%s & %+.1f\,\%% \\" % (
            i + 1, name, grid, unit, f"{a:,}", f"{b:,}", "EUR", unit, (b - a) * 100.0 / a))
    tex = r"""\documentclass[10pt,dvipdfmx]{article}
\usepackage[margin=2cm]{geometry}
\usepackage{pdflscape}
\pagestyle{empty}
\begin{document}
\begin{landscape}
\section*{Energy budget 2024 by building}
\begin{tabular}{rlllrrlr}
No. & Building & Grid & Unit & Use 2023 & Plan 2024 & Tariff & Change \\
\hline
%s
\hline
\end{tabular}
\end{landscape}
\end{document}
""" % "\n".join(rows)
    with open(os.path.join(HERE, "budget_rotated.tex"), "w") as f:
        f.write(tex)


if __name__ == "__main__":
    main()
