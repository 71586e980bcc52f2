#pragma once
// The numeric kernels of the translation engine over plain row-major float arrays: matrix
// products (OpenBLAS, or a plain loop kept as the benchmark's reference), layer norm, the
// feed-forward activations and softmax. No allocation, no I/O.

#include <cstddef>
#include <cstdint>

namespace yarno::integrations::local_translation {

enum class MatmulKind : std::uint8_t { Blas, Plain };

// The activation ids of the model format, in its fixed order.
enum class Activation : std::uint8_t { Relu = 0, GeluTanh = 1, Swish = 2, Gelu = 3, GeluSigmoid = 4 };

// C[m×n] = alpha · A[m×k] · op(B), op(B) = B[n×k]ᵀ when `b_transposed`, else B[k×n]. Leading
// dimensions are row strides. C is overwritten.
void gemm(MatmulKind kind, bool b_transposed, int m, int n, int k, float alpha, const float* a, int lda,
          const float* b, int ldb, float* c, int ldc);

// y[m×n] = x[m×k] · W[n×k]ᵀ + bias (bias may be null).
void linear(MatmulKind kind, const float* x, int m, int k, const float* weight, const float* bias, int n,
            float* y);

// Each of `rows` rows of width d normalised to mean 0 and variance 1, then scaled and shifted.
// `out` may equal `x`.
void layer_norm(const float* x, std::size_t rows, int d, const float* gamma, const float* beta, float epsilon,
                float* out);

void activate(Activation activation, float* x, std::size_t n);

// Softmax of n values in place (the largest value subtracted first).
void softmax(float* x, int n);

// log Σ exp(x) over n values, computed stably; `max` is the largest of them.
float log_sum_exp(const float* x, int n, float max);

// Sets the engine's matrix-product threads (OpenBLAS keeps one process-wide setting).
void set_matmul_threads(int threads);

}  // namespace yarno::integrations::local_translation
