#!/usr/bin/python3
"""Reference timings for bench/statistics_models.cpp: the same models at the same sizes through numpy, scipy,
statsmodels and scikit-learn, on one thread, as medians of repeated runs.

Run it beside the C++ benchmark, on the same machine and at the same time, and divide:

    OPENBLAS_NUM_THREADS=1 build/default/bench/bench_statistics_models --benchmark_repetitions=5 \\
        --benchmark_report_aggregates_only=true
    /usr/bin/python3 bench/statistics_references.py [--repetitions 5] [--only ols,logit,...]

The data are drawn from numpy's generator at the C++ benchmark's shapes and laws (the numbers differ, the
work does not), except the ARIMA series: it is rebuilt number for number from the benchmark's splitmix64 and
Box-Muller recursion, so that the two maximised log-likelihoods can be compared. Needs Debian's
python3-numpy, python3-scipy, python3-statsmodels and python3-sklearn.
"""

import os

# One thread in every library, set before any of them loads.
for variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[variable] = "1"

import argparse
import math
import statistics
import sys
import time
import warnings

try:
    import numpy as np
    from scipy import stats
    from scipy.cluster import hierarchy
    import statsmodels.api as sm
    from statsmodels.tsa.statespace.sarimax import SARIMAX
except ImportError as error:
    sys.exit(f"{error}\nInstall the reference packages first:\n"
             "    apt-get install python3-numpy python3-scipy python3-statsmodels python3-sklearn")


def median_seconds(run, repetitions):
    times = []
    result = None
    for _ in range(repetitions):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def ols(rng):
    x = sm.add_constant(rng.standard_normal((1_000_000, 20)))
    y = x[:, 1] + rng.standard_normal(1_000_000)
    return lambda: np.linalg.lstsq(x, y, rcond=None), lambda r: ""


def logit(rng):
    x = rng.standard_normal((1_000_000, 10))
    eta = -0.5 + x @ (0.1 * np.arange(1, 11) / 5)
    y = (rng.random(1_000_000) < 1 / (1 + np.exp(-eta))).astype(float)
    design = sm.add_constant(x)

    def run():
        return sm.Logit(y, design).fit(method="newton", disp=0)
    return run, lambda r: f"iterations {r.mle_retvals['iterations']}"


def kendall(rng):
    x = rng.standard_normal(100_000)
    y = x + rng.standard_normal(100_000)
    return lambda: stats.kendalltau(x, y), lambda r: ""


def bootstrap(rng):
    data = rng.standard_normal(10_000)

    def run():
        return stats.bootstrap((data,), np.mean, n_resamples=10_000, confidence_level=0.95, method="BCa",
                               vectorized=True, random_state=4)
    return run, lambda r: ""


def arima_series(n):
    """The benchmark's series: splitmix64 uniforms in (0, 1], Box-Muller cosines, ARMA(2,2), running sum."""
    mask = (1 << 64) - 1
    state = 12345

    def uniform():
        nonlocal state
        state = (state + 0x9E3779B97F4A7C15) & mask
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        z ^= z >> 31
        return float((z >> 11) + 1) * 2.0 ** -53

    y = []
    w1 = w2 = e1 = e2 = 0.0
    level = 100.0
    for _ in range(n):
        u1 = uniform()
        u2 = uniform()
        e = math.sqrt(-2 * math.log(u1)) * math.cos(6.283185307179586 * u2)
        w = 0.5 * w1 - 0.3 * w2 + e + 0.4 * e1 + 0.2 * e2
        level += w
        y.append(level)
        w2, w1, e2, e1 = w1, w, e1, e
    return np.array(y)


def arima(rng, simple_differencing):
    y = arima_series(1000)

    def run():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return SARIMAX(y, order=(2, 1, 2), simple_differencing=simple_differencing).fit(disp=0)
    return run, lambda r: f"log-likelihood {r.llf:.6f}, series sum {y.sum():.6f}"


def ward(rng):
    x = rng.standard_normal((3000, 4))
    return lambda: hierarchy.linkage(x, method="ward"), lambda r: ""


def kmeans(rng, tol):
    """tol = 0 stops, as the benchmark's Lloyd runs do, only when no label changes (or at 300 iterations)."""
    from sklearn.cluster import KMeans
    from threadpoolctl import threadpool_limits
    x = rng.standard_normal((100_000, 4))

    def run():
        with threadpool_limits(limits=1):
            return KMeans(n_clusters=8, init="k-means++", n_init=1, max_iter=300, tol=tol, algorithm="lloyd",
                          random_state=7).fit(x)
    return run, lambda r: f"iterations {r.n_iter_}"


CASES = {
    "ols": ("OLS 1M x 21, numpy.linalg.lstsq", ols),
    "logit": ("logistic 1M x 11, statsmodels Logit newton", logit),
    "kendall": ("Kendall tau n = 1e5, scipy.stats.kendalltau", kendall),
    "bootstrap": ("bootstrap BCa n = 1e4, B = 1e4, scipy.stats.bootstrap", bootstrap),
    "arima": ("ARIMA(2,1,2) 1000 points, SARIMAX simple_differencing=True",
              lambda rng: arima(rng, True)),
    "arima-diffuse": ("ARIMA(2,1,2) 1000 points, SARIMAX default (differencing in the state)",
                      lambda rng: arima(rng, False)),
    "ward": ("Ward linkage 3000 x 4, scipy.cluster.hierarchy.linkage", ward),
    "kmeans": ("k-means 1e5 x 4, k = 8, sklearn KMeans lloyd, tol = 0", lambda rng: kmeans(rng, 0.0)),
    "kmeans-tol": ("k-means 1e5 x 4, k = 8, sklearn KMeans lloyd, default tol = 1e-4",
                   lambda rng: kmeans(rng, 1e-4)),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--only", default=",".join(CASES), help="comma-separated: " + ", ".join(CASES))
    arguments = parser.parse_args()
    for key in arguments.only.split(","):
        label, make = CASES[key]
        run, describe = make(np.random.default_rng(1))
        seconds, result = median_seconds(run, arguments.repetitions)
        print(f"{key:14} {seconds * 1000:10.1f} ms  {label}  {describe(result)}", flush=True)


if __name__ == "__main__":
    main()
