// A library for the tests of entry points opened on first call: its functions
// take arguments in every register class, on the stack and as varargs.
#include <cstdarg>

extern "C" {

double qm_lazy_fixture_sum(int count, ...) {
    va_list values;
    va_start(values, count);
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += va_arg(values, double);
    va_end(values);
    return sum;
}

// Eight integers (two of them on the stack) and nine doubles (one on the stack).
double qm_lazy_fixture_mix(long a, long b, long c, long d, long e, long f, long g, long h,
                           double p, double q, double r, double s, double t, double u, double v,
                           double w, double x) {
    return double(a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h) +
           (p + 2 * q + 3 * r + 4 * s + 5 * t + 6 * u + 7 * v + 8 * w + 9 * x) / 1000.0;
}

}
