/*
 * Fills one table of LAPACKE and CBLAS function pointers at run time through dlopen and dlsym. The
 * first call of lapack() does the loading and words the reason if something is absent; later calls
 * return the same table. lapackMissing() hands out that reason and, when there is one, sets a
 * process-wide flag, which lapackWasMissing() reads without loading anything.
 */
#include "Platform/Lapack.hpp"

#include <dlfcn.h>

#include <atomic>

namespace Platform {

namespace {

template <class F>
void bind(void* library, const char* name, F& slot) {
    // Without a library the slot keeps its null, and dlsym gives null for an absent symbol, so
    // both cases look alike to the tests below.
    if (library) slot = reinterpret_cast<F>(::dlsym(library, name));
}

std::atomic<bool> missedOnce{false};

}  // namespace

const LapackFunctions& lapack() {
    static const LapackFunctions functions = [] {
        LapackFunctions l;
        // The handle is never closed, because the pointers taken from it must stay valid. RTLD_NOW
        // makes an unresolvable dependency fail here rather than in the middle of a calculation.
        void* lapacke = ::dlopen("liblapacke.so.3", RTLD_NOW | RTLD_LOCAL);
        bind(lapacke, "LAPACKE_dgetrf_work", l.dgetrf);
        bind(lapacke, "LAPACKE_dgetri_work", l.dgetri);
        bind(lapacke, "LAPACKE_dgesvd_work", l.dgesvd);
        bind(lapacke, "LAPACKE_dgesdd_work", l.dgesdd);
        bind(lapacke, "LAPACKE_dgeqrf_work", l.dgeqrf);
        bind(lapacke, "LAPACKE_dorgqr_work", l.dorgqr);
        bind(lapacke, "LAPACKE_dsyev_work", l.dsyev);
        bind(lapacke, "LAPACKE_dpotrf_work", l.dpotrf);
        bind(lapacke, "LAPACKE_dgesv_work", l.dgesv);
        // OpenBLAS first (fast, and its thread pool is held to one thread); the reference BLAS of libblas3
        // where OpenBLAS is not installed. Both export the CBLAS interface.
        if (void* blas = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL)) {
            void (*setThreads)(int) = nullptr;
            bind(blas, "openblas_set_num_threads", setThreads);
            if (setThreads) setThreads(1);
            bind(blas, "cblas_dgemm", l.dgemm);
        } else if (void* reference = ::dlopen("libblas.so.3", RTLD_NOW | RTLD_LOCAL)) {
            bind(reference, "cblas_dgemm", l.dgemm);
        }
        // One absent symbol counts as the whole library missing, though pointers that did resolve
        // stay set. When LAPACKE and BLAS are both absent, only LAPACKE is named.
        if (!lapacke || !l.dgetrf || !l.dgetri || !l.dgesvd || !l.dgesdd || !l.dgeqrf || !l.dorgqr || !l.dsyev ||
            !l.dpotrf || !l.dgesv)
            l.missing = "the linear algebra library LAPACKE (liblapacke.so.3) is not installed; matrix functions and "
                        "regressions need it (Debian package liblapacke)";
        else if (!l.dgemm)
            l.missing = "the linear algebra library BLAS (libopenblas.so.0 or libblas.so.3) is not installed; matrix "
                        "functions and regressions need it (Debian package libopenblas0 or libblas3)";
        return l;
    }();
    return functions;
}

const std::string& lapackMissing() {
    const std::string& missing = lapack().missing;
    // Relaxed order is enough, since the flag publishes no other data.
    if (!missing.empty()) missedOnce.store(true, std::memory_order_relaxed);
    return missing;
}

bool lapackWasMissing() noexcept { return missedOnce.load(std::memory_order_relaxed); }

}  // namespace Platform
