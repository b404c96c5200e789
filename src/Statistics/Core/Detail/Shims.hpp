#pragma once

// The thin wrappers over LAPACK and BLAS (loaded once by Platform/Lapack). Matrices are column-major
// arrays overwritten in place; sizes are 32-bit. Each returns LAPACK's info (0 for success), or -1000 when
// a buffer cannot be allocated; each throws StatError (unavailable), naming the library, when the library
// it calls is not installed. Every buffer is freed before returning.

#include <cstdint>

namespace Statistics::Detail {

inline constexpr std::int32_t allocationFailed = -1000;

// C (m x n) = A (m x k) * B (k x n); zeros when k = 0; nothing when m or n is 0.
std::int32_t zelk_dgemm(std::int32_t m, std::int32_t n, std::int32_t k, const double* a, const double* b, double* c);
// C (m x n) = alpha op(A) op(B) + beta C with leading dimensions given, op transposing when asked; nothing
// when m, n or k is 0.
std::int32_t zelk_dgemmGeneral(bool transposeA, bool transposeB, std::int32_t m, std::int32_t n,
                               std::int32_t k, double alpha, const double* a, std::int32_t lda,
                               const double* b, std::int32_t ldb, double beta, double* c, std::int32_t ldc);
// lda 0 stands for m.
std::int32_t zelk_dgeqrf(std::int32_t m, std::int32_t n, double* a, double* tau, std::int32_t lda = 0);
std::int32_t zelk_dorgqr(std::int32_t m, std::int32_t n, std::int32_t k, double* a, const double* tau);
std::int32_t zelk_dgesdd(std::int32_t m, std::int32_t n, double* a, double* s, double* u, double* vt);
std::int32_t zelk_dsyev(std::int32_t n, double* a, double* w);
std::int32_t zelk_dpotrf(std::int32_t n, double* a);
std::int32_t zelk_dgesv(std::int32_t n, std::int32_t nrhs, double* a, double* b);
std::int32_t zelk_dgetri(std::int32_t n, double* a);

}  // namespace Statistics::Detail
