#include "Platform/Lapack.hpp"

#include <dlfcn.h>

namespace Platform {

namespace {

template <class F>
void bind(void* library, const char* name, F& slot) {
    if (library) slot = reinterpret_cast<F>(::dlsym(library, name));
}

}  // namespace

const LapackFunctions& lapack() {
    static const LapackFunctions functions = [] {
        LapackFunctions l;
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
        if (void* blas = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL)) {
            void (*setThreads)(int) = nullptr;
            bind(blas, "openblas_set_num_threads", setThreads);
            if (setThreads) setThreads(1);
            bind(blas, "cblas_dgemm", l.dgemm);
        }
        return l;
    }();
    return functions;
}

}  // namespace Platform
