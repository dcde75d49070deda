/* Code for the differential test's compiled corpus: vector loops, string code, hashing and image
 * filters that compilers turn into SIMD code at -O2 with the vector flags of build_corpus.sh. */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* gather_like masks its indices with N - 1, which reaches every element only while N is a power of
   two. */
#define N 4096

static float fa[N], fb[N], fc[N];
static double da[N], db[N], dc[N];
static int32_t ia[N], ib[N], ic[N];
static int16_t sa[N], sb[N];
/* pixels holds four bytes per pixel; gray and out hold one. */
static uint8_t pixels[256 * 256 * 4], gray[256 * 256], out[256 * 256];
static int64_t qa[N], qb[N];

/* noinline keeps each kernel a function of its own in the compiled file. x and y carry no
   restrict, so the compiled loop must stay right even when they overlap. */
__attribute__((noinline)) void saxpy(float a, const float* x, float* y, int n) {
    for (int i = 0; i < n; ++i) y[i] = a * x[i] + y[i];
}
__attribute__((noinline)) void daxpy(double a, const double* x, double* y, int n) {
    for (int i = 0; i < n; ++i) y[i] = a * x[i] + y[i];
}
__attribute__((noinline)) float dot(const float* x, const float* y, int n) {
    float s = 0;
    for (int i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}
__attribute__((noinline)) double norm(const double* x, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += x[i] * x[i];
    return sqrt(s);
}
__attribute__((noinline)) void add_int(int32_t* c, const int32_t* a, const int32_t* b, int n) {
    /* With main's values at i = 4, a = 28 and b = 4092, so c = 28 + 12276 - 7 = 12297. */
    for (int i = 0; i < n; ++i) c[i] = a[i] + b[i] * 3 - (a[i] >> 2);
}
__attribute__((noinline)) void minmax(int32_t* c, const int32_t* a, const int32_t* b, int n) {
    for (int i = 0; i < n; ++i) c[i] = a[i] < b[i] ? b[i] : a[i];
}
__attribute__((noinline)) void abs16(int16_t* a, const int16_t* b, int n) {
    /* b[i] is promoted to int before the negation. main's inputs run from -2000 to 2095, so the
       cast back to 16 bits loses nothing. */
    for (int i = 0; i < n; ++i) a[i] = (int16_t)(b[i] < 0 ? -b[i] : b[i]);
}
__attribute__((noinline)) void mul64(int64_t* a, const int64_t* b, int n) {
    /* At i = 9 main has a = 9 and b = 27, giving 243 + 3 = 246, the value murmur_mix hashes at the
       end. */
    for (int i = 0; i < n; ++i) a[i] = a[i] * b[i] + (b[i] >> 3);
}
__attribute__((noinline)) void int_to_float(float* f, const int32_t* x, int n) {
    for (int i = 0; i < n; ++i) f[i] = (float)x[i] * 0.5f;
}
__attribute__((noinline)) void float_to_double(double* d, const float* f, int n) {
    for (int i = 0; i < n; ++i) d[i] = f[i];
}
__attribute__((noinline)) void double_to_int(int32_t* x, const double* d, int n) {
    /* The cast cuts toward zero, so 10.5 becomes 10. The value must fit in 32 bits, as C leaves
       other conversions undefined. */
    for (int i = 0; i < n; ++i) x[i] = (int32_t)d[i];
}
__attribute__((noinline)) void clamp_floats(float* f, int n) {
    /* fmaxf runs first and returns its numeric argument for a NaN, so a NaN ends as -1. */
    for (int i = 0; i < n; ++i) f[i] = fminf(fmaxf(f[i], -1.0f), 1.0f);
}
/* The matrices are n by n, stored row by row. c must not overlap a or b, because their elements
   are still read after the first results are stored. */
__attribute__((noinline)) void matmul(const float* a, const float* b, float* c, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            float s = 0;
            for (int k = 0; k < n; ++k) s += a[i * n + k] * b[k * n + j];
            c[i * n + j] = s;
        }
}
/* The weights 77, 150 and 29 add up to 256, so the shift by 8 brings the sum back to 0..255. Bytes
   0, 13, 26 give 2704 >> 8 = 10. The fourth byte is not read. */
__attribute__((noinline)) void grayscale(uint8_t* g, const uint8_t* rgba, int count) {
    for (int i = 0; i < count; ++i)
        g[i] = (uint8_t)((rgba[4 * i] * 77 + rgba[4 * i + 1] * 150 + rgba[4 * i + 2] * 29) >> 8);
}
/* The outermost rows and columns of o keep their old values, since the 3 by 3 window would leave
   the image there. A width or height below 3 writes nothing. */
__attribute__((noinline)) void box_blur(uint8_t* o, const uint8_t* g, int w, int h) {
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            int s = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) s += g[(y + dy) * w + x + dx];
            o[y * w + x] = (uint8_t)(s / 9);
        }
}
__attribute__((noinline)) void sobel(uint8_t* o, const uint8_t* g, int w, int h) {
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            /* Right column minus left, weighted 1, 2, 1. With 10 in the left column and 100 in the
               right, gx is 4 * 90 = 360 and the stored value is capped at 255. */
            int gx = -g[(y - 1) * w + x - 1] + g[(y - 1) * w + x + 1] - 2 * g[y * w + x - 1] +
                     2 * g[y * w + x + 1] - g[(y + 1) * w + x - 1] + g[(y + 1) * w + x + 1];
            int gy = -g[(y - 1) * w + x - 1] - 2 * g[(y - 1) * w + x] - g[(y - 1) * w + x + 1] +
                     g[(y + 1) * w + x - 1] + 2 * g[(y + 1) * w + x] + g[(y + 1) * w + x + 1];
            int m = abs(gx) + abs(gy);
            o[y * w + x] = (uint8_t)(m > 255 ? 255 : m);
        }
}
__attribute__((noinline)) void saturate_add(uint8_t* o, const uint8_t* a, int n) {
    for (int i = 0; i < n; ++i) {
        /* The sum is taken as an int so that the cap sees the carry: 200 + 100 is 300 and becomes
           255, where a byte sum would wrap to 44. */
        int v = o[i] + a[i];
        o[i] = (uint8_t)(v > 255 ? 255 : v);
    }
}
/* Alpha comes from src, and dst's own fourth byte is left alone. Source 200 over 100 with alpha 51
   gives (10200 + 20400) / 255 = 120. */
__attribute__((noinline)) void alpha_blend(uint8_t* dst, const uint8_t* src, int n) {
    for (int i = 0; i < n; ++i) {
        unsigned a = src[4 * i + 3];
        for (int c = 0; c < 3; ++c)
            dst[4 * i + c] = (uint8_t)((src[4 * i + c] * a + dst[4 * i + c] * (255 - a)) / 255);
    }
}
__attribute__((noinline)) uint32_t crc32_bitwise(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        /* 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
           is applied without a branch. */
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}
/* The cast to uint8_t makes the hash independent of whether char is signed. An empty string
   returns the start value. */
__attribute__((noinline)) uint32_t fnv1a(const char* s) {
    uint32_t h = 2166136261u;
    while (*s) h = (h ^ (uint8_t)*s++) * 16777619u;
    return h;
}
__attribute__((noinline)) uint64_t murmur_mix(uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    return k ^ (k >> 33);
}
/* r must lie in 1..31: with 0 the right shift would be by 32, which C leaves undefined. */
static uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
__attribute__((noinline)) void sha1_like(uint32_t* state, const uint32_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = block[i];
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        /* Rounds 40 to 79 all use the majority form, and one constant serves all rounds, so the
           result is not a SHA-1 digest. */
        uint32_t f = i < 20 ? (b & c) | (~b & d) : i < 40 ? b ^ c ^ d : (b & c) | (b & d) | (c & d);
        uint32_t t = rotl(a, 5) + f + e + w[i] + 0x5A827999u;
        /* t is computed first because it needs the old a to e, which are then moved down from the
           last to the first. */
        e = d; d = c; c = rotl(b, 30); b = a; a = t;
    }
    state[0] += a; state[1] += b; state[2] += c; state[3] += d; state[4] += e;
}
__attribute__((noinline)) size_t my_strlen(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return (size_t)(p - s);
}
__attribute__((noinline)) int count_char(const char* s, size_t n, char c) {
    int k = 0;
    for (size_t i = 0; i < n; ++i) k += s[i] == c;
    return k;
}
__attribute__((noinline)) void to_upper(char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = (char)(s[i] - 32);
}
__attribute__((noinline)) int popcount_sum(const uint32_t* a, int n) {
    int s = 0;
    /* The | 1 keeps the arguments of ctz and clz non-zero, as both are undefined for 0. A zero
       element adds 0 + 0 + 31. */
    for (int i = 0; i < n; ++i) s += __builtin_popcount(a[i]) + __builtin_ctz(a[i] | 1) + __builtin_clz(a[i] | 1);
    return s;
}
/* Counts are added to what h already holds, so the caller clears its 256 entries first. */
__attribute__((noinline)) void histogram(uint32_t* h, const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) ++h[p[i]];
}
static int cmp_int(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }
__attribute__((noinline)) void reverse_floats(float* f, int n) {
    for (int i = 0; i < n / 2; ++i) { float t = f[i]; f[i] = f[n - 1 - i]; f[n - 1 - i] = t; }
}
__attribute__((noinline)) void gather_like(float* o, const float* t, const int32_t* idx, int n) {
    for (int i = 0; i < n; ++i) o[i] = t[idx[i] & (N - 1)];
}
__attribute__((noinline)) void cond_select(float* o, const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) o[i] = a[i] > b[i] ? a[i] * 2.0f : b[i] - 1.0f;
}
__attribute__((noinline)) void shifts(uint32_t* a, const uint32_t* s, int n) {
    /* Rotates left by s[i] modulo 32. The masks keep both shifts below 32; for a count of 0 both
       are 0 and the OR returns a[i] unchanged. */
    for (int i = 0; i < n; ++i) a[i] = (a[i] << (s[i] & 31)) | (a[i] >> ((32 - s[i]) & 31));
}
__attribute__((noinline)) double horner(const double* c, int n, double x) {
    double r = 0;
    /* Works down from the highest power: coefficients 1, 2, 3 at x = 2 give 3, 8, 17. */
    for (int i = n - 1; i >= 0; --i) r = r * x + c[i];
    return r;
}

int main(int argc, char** argv) {
    for (int i = 0; i < N; ++i) {
        fa[i] = (float)i; fb[i] = (float)(N - i); da[i] = i * 0.5; db[i] = i * 0.25;
        ia[i] = i * 7; ib[i] = N - i; sa[i] = (int16_t)(i - 2000); qa[i] = i; qb[i] = 3 * i;
    }
    for (int i = 0; i < 256 * 256 * 4; ++i) pixels[i] = (uint8_t)(i * 13);
    saxpy(2.0f, fa, fb, N); daxpy(0.5, da, db, N);
    add_int(ic, ia, ib, N); minmax(ic, ia, ib, N); abs16(sb, sa, N); mul64(qa, qb, N);
    int_to_float(fc, ia, N); float_to_double(dc, fc, N); double_to_int(ic, dc, N);
    clamp_floats(fc, N); matmul(fa, fb, fc, 32);
    grayscale(gray, pixels, 256 * 256); box_blur(out, gray, 256, 256); sobel(out, gray, 256, 256);
    /* dst is one pixel behind src in the same array, so each source pixel is read before the loop
       overwrites it. */
    saturate_add(out, gray, 256 * 256); alpha_blend(pixels, pixels + 4, 1000);
    uint32_t st[5] = {1, 2, 3, 4, 5};
    sha1_like(st, (const uint32_t*)ia);
    char text[] = "The quick brown fox jumps over the lazy dog";
    to_upper(text, sizeof text - 1);
    uint32_t h[256] = {0};
    histogram(h, gray, 256 * 256);
    qsort(ia, N, sizeof ia[0], cmp_int);
    reverse_floats(fa, N); gather_like(fc, fa, ib, N); cond_select(fc, fa, fb, N);
    shifts((uint32_t*)ia, (const uint32_t*)ib, N);
    /* Printing the results gives the kernels' work a visible effect, so the compiler cannot drop
       what they depend on. */
    printf("%f %f %f %u %u %llu %u %zu %d %d %f\n", dot(fa, fb, N), norm(da, N), fc[7],
           crc32_bitwise(out, sizeof out), fnv1a(argc > 5 ? argv[1] : text),
           (unsigned long long)murmur_mix((uint64_t)qa[9]), st[0], my_strlen(text),
           count_char(text, sizeof text, 'O'), popcount_sum(h, 256), horner(da, 16, 0.5));
    return 0;
}
