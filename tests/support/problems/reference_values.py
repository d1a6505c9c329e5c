#!/usr/bin/env python3
"""Recomputes the reference values of the test problems without a closed form
(problem.h) with scipy at tight tolerances: Robertson's kinetics with Radau and
its analytic Jacobian, van der Pol's oscillator with DOP853 (mu = 10, in both
forms) and with Radau (mu = 1000, very stiff), the Arenstorf orbit with DOP853, the pendulum
(pendulum.h) through its angle equation with DOP853, printed as Cartesian states.
Prints one line per reference: problem name|time|the components to 17
significant digits.

    python3 tests/support/problems/reference_values.py
"""
import math

from scipy.integrate import solve_ivp


def robertson(t, y):
    return [-0.04 * y[0] + 1e4 * y[1] * y[2],
            0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] ** 2,
            3e7 * y[1] ** 2]


def robertson_jacobian(t, y):
    return [[-0.04, 1e4 * y[2], 1e4 * y[1]],
            [0.04, -1e4 * y[2] - 6e7 * y[1], -1e4 * y[1]],
            [0.0, 6e7 * y[1], 0.0]]


MU = 10.0


def van_der_pol(t, x):
    return [x[1], MU * ((1 - x[0] ** 2) * x[1] - x[0])]


def usual_van_der_pol(t, x):
    return [x[1], MU * (1 - x[0] ** 2) * x[1] - x[0]]


STIFF_MU = 1000.0


def stiff_van_der_pol(t, x):
    return [x[1], STIFF_MU * (1 - x[0] ** 2) * x[1] - x[0]]


def stiff_van_der_pol_jacobian(t, x):
    return [[0.0, 1.0], [-2 * STIFF_MU * x[0] * x[1] - 1, STIFF_MU * (1 - x[0] ** 2)]]


MOON = 0.012277471
EARTH = 1 - MOON


def arenstorf(t, y):
    d1 = ((y[0] + MOON) ** 2 + y[1] ** 2) ** 1.5
    d2 = ((y[0] - EARTH) ** 2 + y[1] ** 2) ** 1.5
    return [y[2], y[3],
            y[0] + 2 * y[3] - EARTH * (y[0] + MOON) / d1 - MOON * (y[0] - EARTH) / d2,
            y[1] - 2 * y[2] - EARTH * y[1] / d1 - MOON * y[1] / d2]


G = 9.81


def pendulum_angle(t, y):
    return [y[1], -G * math.sin(y[0])]


def cartesian(theta, omega):
    return [math.sin(theta), -math.cos(theta), omega * math.cos(theta), omega * math.sin(theta)]


PROBLEMS = [
    ("Robertson", robertson, "Radau", dict(jac=robertson_jacobian), [1.0, 0.0, 0.0], [0.4, 40.0],
     1e-13, 1e-17),
    ("van der Pol", van_der_pol, "DOP853", {}, [2.0, 0.0], [1.0, 10.0, 20.0], 1e-13, 1e-15),
    ("usual van der Pol", usual_van_der_pol, "DOP853", {}, [2.0, 0.0], [20.0], 1e-13, 1e-15),
    ("stiff van der Pol", stiff_van_der_pol, "Radau", dict(jac=stiff_van_der_pol_jacobian),
     [2.0, 0.0], [1000.0, 2000.0], 1e-12, 1e-14),
    ("Arenstorf", arenstorf, "DOP853", {}, [0.994, 0.0, 0.0, -2.00158510637908252240537862224],
     [5.0, 10.0], 1e-13, 1e-15),
]

for name, f, method, options, x0, times, rtol, atol in PROBLEMS:
    run = solve_ivp(f, (0.0, times[-1]), x0, method=method, t_eval=times, rtol=rtol, atol=atol,
                    **options)
    assert run.success, run.message
    for k, t in enumerate(times):
        print(name, repr(t), " ".join("%.17g" % v for v in run.y[:, k]), sep="|")

run = solve_ivp(pendulum_angle, (0.0, 10.0), [math.pi / 4, 0.0], method="DOP853",
                t_eval=[1.0, 2.5, 10.0], rtol=1e-13, atol=1e-15)
assert run.success, run.message
for k, t in enumerate(run.t):
    print("pendulum", repr(t), " ".join("%.17g" % v for v in cartesian(*run.y[:, k])), sep="|")
