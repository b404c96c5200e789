#pragma once

// The thin C layer between the matrix functions and LAPACK (OpenBLAS + LAPACKE). Matrices are column-major;
// every function returns 0 on success, LAPACK's info value otherwise, -1 when a work buffer cannot be
// allocated, or fn_lapack_missing when the LAPACK libraries are not installed (Platform::lapackMissing()
// names them). The layer keeps no state and frees its buffers before returning, so calls may run concurrently.

#include <cstdint>

inline constexpr std::int32_t fn_lapack_missing = -2;

extern "C" {

// LU factorisation (dgetrf) of the n x n matrix a in place; the n 1-based row interchanges go to pivots.
std::int32_t fn_lapack_lu(std::int32_t n, double* a, std::int32_t* pivots);

// Replaces the n x n matrix a by its inverse (dgetrf, then dgetri with a queried work size).
std::int32_t fn_lapack_inverse(std::int32_t n, double* a);

// Singular value decomposition (dgesvd, jobu = jobvt = 'S') of the m x n matrix a (destroyed): s gets the
// min(m, n) singular values, u the m x min(m, n) left vectors, vt the min(m, n) x n right vectors.
std::int32_t fn_lapack_svd(std::int32_t m, std::int32_t n, double* a, double* s, double* u, double* vt);
}
