#pragma once

// The one loader of LAPACK (through LAPACKE) and of BLAS (OpenBLAS) for every module that factorises or
// multiplies matrices. The libraries are opened on the first call of lapack(), not when the program starts:
// OpenBLAS starts a pool of worker threads as soon as it is loaded, which costs every process (the
// command-line tool most of all) time and processor even when nothing uses a matrix. Once loaded, BLAS is
// set to one thread: callers run many matrix operations concurrently on their own threads, and a second
// level of threads inside each call would oversubscribe the processor.
//
// The functions are the "_work" forms of LAPACKE (the caller owns every workspace) and cblas_dgemm, with
// their published argument lists. A pointer is null when its library or symbol is missing; callers test
// the pointers they need and, when one is null, report lapackMissing() rather than an error that reads as
// bad data (a singular matrix, a wrong argument).

#include <string>

#include <cblas.h>
#include <lapacke.h>

namespace Platform {

struct LapackFunctions {
    decltype(&LAPACKE_dgetrf_work) dgetrf = nullptr;
    decltype(&LAPACKE_dgetri_work) dgetri = nullptr;
    decltype(&LAPACKE_dgesvd_work) dgesvd = nullptr;
    decltype(&LAPACKE_dgesdd_work) dgesdd = nullptr;
    decltype(&LAPACKE_dgeqrf_work) dgeqrf = nullptr;
    decltype(&LAPACKE_dorgqr_work) dorgqr = nullptr;
    decltype(&LAPACKE_dsyev_work) dsyev = nullptr;
    decltype(&LAPACKE_dpotrf_work) dpotrf = nullptr;
    decltype(&LAPACKE_dgesv_work) dgesv = nullptr;
    decltype(&cblas_dgemm) dgemm = nullptr;
    // Empty when every function above resolved; else the sentence that names the missing library and the
    // Debian package that brings it ("the linear algebra library LAPACKE (liblapacke.so.3) is not installed; ...").
    std::string missing;
};

// The functions, resolved once (thread-safe) and kept for the life of the process.
const LapackFunctions& lapack();

// lapack().missing, for a caller that could not compute because of it: it also marks the process, so that a
// program can tell its user once, after the work, why results are missing (lapackWasMissing()).
const std::string& lapackMissing();
bool lapackWasMissing() noexcept;

}  // namespace Platform
