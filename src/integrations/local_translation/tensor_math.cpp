/*
 * Every kernel works on float buffers that the caller provides, with rows stored one after
 * another. gemm either hands the product to OpenBLAS with beta 0 or runs plain loops that give the
 * same product, and linear builds on gemm by reading the weight transposed. softmax, log_sum_exp
 * and the Swish and sigmoid-GELU activations use fast_exp, while the erf and tanh GELUs use the
 * standard library. The thread count set at the end affects only the OpenBLAS path.
 */
#include "integrations/local_translation/tensor_math.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace yarno::integrations::local_translation {

namespace {

// exp for the softmax sums: Cody-Waite range reduction and a degree-5 polynomial, about 2 ulp,
// written so the compiler vectorises the loops that call it (std::exp does not).
inline float fast_exp(float x) {
  // The clamp keeps the biased exponent n + 127 normal: 88 gives n = 127 (biased 254) and -87
  // gives n = -126 (biased 1), so the shift below never builds an infinity or a denormal.
  x = std::clamp(x, -87.0f, 88.0f);
  const float n = std::nearbyint(x * 1.44269504088896341f);
  // r = x − n·ln 2, with ln 2 split into a short constant whose product with n is exact and a
  // small correction, so r keeps its precision.
  const float r = x - n * 0.693359375f + n * 2.12194440e-4f;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  const float poly = p * r * r + r + 1.0f;
  // 2^n is made directly by writing the biased exponent n + 127 into the exponent bits of a float.
  const auto bits = static_cast<std::int32_t>(n + 127.0f) << 23;
  float scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return poly * scale;
}

}  // namespace

void gemm(MatmulKind kind, bool b_transposed, int m, int n, int k, float alpha, const float* a, int lda,
          const float* b, int ldb, float* c, int ldc) {
  // BLAS is given beta 0, so C is overwritten, never accumulated into; with m or n zero there is
  // nothing to write.
  if (m == 0 || n == 0) return;
  if (kind == MatmulKind::Blas) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, b_transposed ? CblasTrans : CblasNoTrans, m, n, k, alpha, a, lda, b,
                ldb, 0.0f, c, ldc);
    return;
  }
  for (int i = 0; i < m; ++i) {
    float* row = c + static_cast<std::size_t>(i) * ldc;
    const float* ai = a + static_cast<std::size_t>(i) * lda;
    if (b_transposed) {
      for (int j = 0; j < n; ++j) {
        const float* bj = b + static_cast<std::size_t>(j) * ldb;
        float sum = 0.0f;
        for (int p = 0; p < k; ++p) sum += ai[p] * bj[p];
        row[j] = alpha * sum;
      }
    } else {
      // Without the transpose, the loops run in i, p, j order so that the inner loop walks one row
      // of B and one row of C contiguously. C's row is cleared first because it is accumulated
      // into.
      std::fill(row, row + n, 0.0f);
      for (int p = 0; p < k; ++p) {
        const float factor = alpha * ai[p];
        const float* bp = b + static_cast<std::size_t>(p) * ldb;
        for (int j = 0; j < n; ++j) row[j] += factor * bp[j];
      }
    }
  }
}

void linear(MatmulKind kind, const float* x, int m, int k, const float* weight, const float* bias, int n,
            float* y) {
  // The weight is n × k, so it is passed as a transposed B with row stride k, and y has row stride
  // n.
  gemm(kind, true, m, n, k, 1.0f, x, k, weight, k, y, n);
  if (bias == nullptr) return;
  for (int i = 0; i < m; ++i) {
    float* row = y + static_cast<std::size_t>(i) * n;
    for (int j = 0; j < n; ++j) row[j] += bias[j];
  }
}

void layer_norm(const float* x, std::size_t rows, int d, const float* gamma, const float* beta, float epsilon,
                float* out) {
  for (std::size_t r = 0; r < rows; ++r) {
    const float* in = x + r * d;
    float* o = out + r * d;
    float mean = 0.0f;
    for (int i = 0; i < d; ++i) mean += in[i];
    mean /= static_cast<float>(d);
    float variance = 0.0f;
    for (int i = 0; i < d; ++i) variance += (in[i] - mean) * (in[i] - mean);
    variance /= static_cast<float>(d);
    const float inverse = 1.0f / std::sqrt(variance + epsilon);
    // Working in place is safe because the mean and variance are finished before the row is
    // written, and each output reads only its own input.
    for (int i = 0; i < d; ++i) o[i] = (in[i] - mean) * inverse * gamma[i] + beta[i];
  }
}

void activate(Activation activation, float* x, std::size_t n) {
  switch (activation) {
    case Activation::Relu:
      for (std::size_t i = 0; i < n; ++i) x[i] = std::max(x[i], 0.0f);
      return;
    case Activation::Swish:
      for (std::size_t i = 0; i < n; ++i) x[i] = x[i] / (1.0f + fast_exp(-x[i]));
      return;
    case Activation::GeluSigmoid:
      for (std::size_t i = 0; i < n; ++i) x[i] = x[i] / (1.0f + fast_exp(-1.702f * x[i]));
      return;
    case Activation::Gelu:
      for (std::size_t i = 0; i < n; ++i) x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
      return;
    case Activation::GeluTanh:
      for (std::size_t i = 0; i < n; ++i) {
        const float v = x[i];
        x[i] = 0.5f * v * (1.0f + std::tanh(0.79788456080286536f * (v + 0.044715f * v * v * v)));
      }
      return;
  }
}

void softmax(float* x, int n) {
  if (n <= 0) return;
  // After the maximum is subtracted, the largest term is exp(0) = 1, so sum is at least 1 and the
  // division below is finite.
  const float max = *std::max_element(x, x + n);
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    x[i] = fast_exp(x[i] - max);
    sum += x[i];
  }
  const float inverse = 1.0f / sum;
  for (int i = 0; i < n; ++i) x[i] *= inverse;
}

float log_sum_exp(const float* x, int n, float max) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += fast_exp(x[i] - max);
  return max + std::log(sum);
}

void set_matmul_threads(int threads) { openblas_set_num_threads(threads); }

}  // namespace yarno::integrations::local_translation
