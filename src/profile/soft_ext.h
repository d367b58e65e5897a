// A binary floating-point number with a 64-bit significand, computed with
// integer arithmetic only: the evaluation type of REAL formulas on machines
// whose long double is not the 64-bit-significand kind.
//
// Every operation rounds its exact result once to 64 bits, to nearest with
// ties to even, which is what the x87 unit does with its precision set to
// extended. The exponent is a plain int, so nothing a formula of the profile
// computation builds from REAL and INTEGER values comes near overflow or
// underflow; magnitudes beyond 2^(2^24) become infinite and below
// 2^-(2^24) zero. Infinities and NaN exist so that the operations are
// complete, though the run stops on the faults that would produce them.
#pragma once

#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

#include "recio/wide_uint.h"

namespace levelprof::real {

class SoftExt {
 public:
  SoftExt() = default;

  // Exact conversions: a REAL or an INTEGER always fits in 64 bits.
  SoftExt(float f) {  // NOLINT(google-explicit-constructor): formulas mix them freely
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    neg_ = bits >> 31;
    const uint32_t field = (bits >> 23) & 0xFFu;
    const uint64_t frac = bits & 0x7FFFFFu;
    if (field - 1u < 0xFEu) [[likely]] {  // normal
      sig_ = (frac | 0x800000u) << 40;
      exp_ = static_cast<int32_t>(field) - 127;
    } else if (field == 0xFFu) {
      sig_ = frac;
      exp_ = kSpecial;
    } else if (frac == 0) {
      *this = zero(neg_);
    } else {  // subnormal: frac * 2^-149
      const int lz = std::countl_zero(frac);
      sig_ = frac << lz;
      exp_ = 63 - lz - 149;
    }
  }

  SoftExt(int i) {  // NOLINT(google-explicit-constructor)
    neg_ = i < 0 ? 1 : 0;
    const uint64_t mag = i < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(i))
                               : static_cast<uint64_t>(i);
    if (mag == 0) {
      *this = zero(0);
      return;
    }
    const int lz = std::countl_zero(mag);
    sig_ = mag << lz;
    exp_ = 63 - lz;
  }

  // The value sig * 2^(exp - 63), for a significand with its top bit set.
  static SoftExt from_parts(bool negative, uint64_t sig, int exp) {
    SoftExt v;
    v.neg_ = negative ? 1 : 0;
    v.sig_ = sig;
    v.exp_ = exp;
    return v;
  }

  bool negative() const { return neg_ != 0; }
  // Valid for finite non-zero values: the value is significand() * 2^(exponent() - 63).
  uint64_t significand() const { return sig_; }
  int exponent() const { return exp_; }
  bool is_zero() const { return sig_ == 0 && exp_ != kSpecial; }
  bool is_inf() const { return sig_ == 0 && exp_ == kSpecial; }
  friend bool is_nan(SoftExt v) { return v.sig_ != 0 && v.exp_ == kSpecial; }

  friend SoftExt operator-(SoftExt a) {
    a.neg_ ^= 1u;
    return a;
  }
  friend SoftExt operator+(SoftExt a, SoftExt b) { return add(a, b, b.neg_); }
  friend SoftExt operator-(SoftExt a, SoftExt b) { return add(a, b, b.neg_ ^ 1u); }
  friend SoftExt operator*(SoftExt a, SoftExt b) { return mul(a, b); }
  friend SoftExt operator/(SoftExt a, SoftExt b) { return div(a, b); }
  friend SoftExt sqrt(SoftExt a) { return root(a); }

  friend std::partial_ordering operator<=>(SoftExt a, SoftExt b) { return compare(a, b); }
  friend bool operator==(SoftExt a, SoftExt b) { return compare(a, b) == 0; }

  // Rounds to the nearest float, ties to even, through the subnormals; a
  // magnitude that rounds beyond the largest float becomes infinite.
  friend float to_real(SoftExt v) {
    const uint32_t sign = v.neg_ << 31;
    constexpr uint64_t half = uint64_t{1} << 63;
    // The usual case first: a value in the normal REAL range (zero and the
    // special values have exponents far outside it).
    if (static_cast<uint32_t>(v.exp_) + 126u <= 253u) [[likely]] {
      const auto m = static_cast<uint32_t>(v.sig_ >> 40);
      const uint64_t rest = v.sig_ << 24;
      const uint32_t up =
          static_cast<uint32_t>(rest > half) | (static_cast<uint32_t>(rest == half) & m & 1u);
      return std::bit_cast<float>(sign | ((static_cast<uint32_t>(v.exp_ + 126) << 23) + m + up));
    }
    if (v.exp_ == kSpecial) {
      return std::bit_cast<float>(sign | (v.sig_ != 0 ? 0x7FC00000u : 0x7F800000u));
    }
    if (v.sig_ == 0 || v.exp_ < -151) return std::bit_cast<float>(sign);
    if (v.exp_ > 127) return std::bit_cast<float>(sign | 0x7F800000u);
    // Keep 24 bits for a normal result, fewer below 2^-126, where the field
    // of the exponent is 0 and the significand carries no hidden bit.
    const bool normal = v.exp_ >= -126;
    const int shift = normal ? 40 : 40 - 126 - v.exp_;  // 40..65
    uint32_t m;
    uint64_t rest;
    if (shift < 64) {
      m = static_cast<uint32_t>(v.sig_ >> shift);
      rest = v.sig_ << (64 - shift);
    } else if (shift == 64) {
      m = 0;
      rest = v.sig_;
    } else {  // at most half the smallest subnormal, and not exactly half
      return std::bit_cast<float>(sign);
    }
    m += static_cast<uint32_t>(rest > half) | (static_cast<uint32_t>(rest == half) & m & 1u);
    // Adding a significand with its hidden bit (or one that rounded up to
    // 2^23 or 2^24) carries into the exponent field as the value demands,
    // up to the infinity pattern when the largest float rounds up.
    const uint32_t field = normal ? static_cast<uint32_t>(v.exp_ + 126) << 23 : 0u;
    return std::bit_cast<float>(sign | (field + m));
  }

 private:
  static constexpr int32_t kSpecial = std::numeric_limits<int32_t>::max();
  static constexpr int32_t kZeroExp = std::numeric_limits<int32_t>::min();
  static constexpr int32_t kMaxExp = 1 << 24;
  static constexpr uint64_t kTop = uint64_t{1} << 63;

  uint64_t sig_;  // top bit set for a finite non-zero value, 0 for zero and infinity
  int32_t
      exp_;  // of the top bit of sig_; kZeroExp for zero so that magnitudes order by (exp_, sig_)
  uint32_t neg_;  // 1 for a negative value

  static SoftExt zero(uint32_t neg) {
    SoftExt v;
    v.sig_ = 0;
    v.exp_ = kZeroExp;
    v.neg_ = neg;
    return v;
  }
  static SoftExt special(uint32_t neg, bool nan) {
    SoftExt v;
    v.sig_ = nan ? kTop >> 1 : 0;
    v.exp_ = kSpecial;
    v.neg_ = neg;
    return v;
  }

  // sig (top bit set) and the bits below it, rest (its top bit the first
  // bit beyond the 64, any other bit a sign of more), rounded to nearest even.
  // The data decide the rounding at random, so it is computed, not branched on.
  static SoftExt round(uint32_t neg, uint64_t sig, uint64_t rest, int64_t e) {
    const uint64_t up =
        static_cast<uint64_t>(rest > kTop) | (static_cast<uint64_t>(rest == kTop) & sig & 1u);
    sig += up;
    if (sig == 0) [[unlikely]] {  // carried into a new binade
      sig = kTop;
      ++e;
    }
    if (e > kMaxExp || e < -kMaxExp) [[unlikely]] {
      return e > 0 ? special(neg, false) : zero(neg);
    }
    SoftExt v;
    v.sig_ = sig;
    v.exp_ = static_cast<int32_t>(e);
    v.neg_ = neg;
    return v;
  }

  static SoftExt add_special(SoftExt a, SoftExt b, uint32_t bneg) {
    if (is_nan(a) || is_nan(b)) return special(0, true);
    if (a.is_inf() && b.is_inf()) return a.neg_ == bneg ? a : special(0, true);
    if (a.is_inf()) return a;
    return special(bneg, false);
  }

  // a + (-1)^bneg |b|.
  static SoftExt add(SoftExt a, SoftExt b, uint32_t bneg) {
    if (a.exp_ == kSpecial || b.exp_ == kSpecial) [[unlikely]]
      return add_special(a, b, bneg);
    if (a.sig_ == 0 || b.sig_ == 0) [[unlikely]] {
      if (b.sig_ != 0) return from_parts(bneg != 0, b.sig_, b.exp_);
      return a.sig_ != 0 ? a : zero(a.neg_ & bneg);
    }
    // big has the larger exponent; small is shifted right to line up with it.
    // Which one that is goes either way at random in a formula like
    // (LENGTH(i+1) + LENGTH(i)) / 2, so the choice is made with masks: a
    // compiler turns a plain ?: here into a branch.
    const int64_t gap = static_cast<int64_t>(a.exp_) - b.exp_;
    const uint64_t swap = static_cast<uint64_t>(gap >> 63);  // all ones when b's exponent is larger
    const uint64_t flip = (a.sig_ ^ b.sig_) & swap;
    uint64_t big = a.sig_ ^ flip;
    const uint64_t small = b.sig_ ^ flip;
    const int64_t e = gap < 0 ? b.exp_ : a.exp_;
    uint32_t neg = a.neg_ ^ ((a.neg_ ^ bneg) & static_cast<uint32_t>(swap));
    const auto d = static_cast<uint64_t>((gap ^ (gap >> 63)) - (gap >> 63));  // |gap|
    // small / 2^d as the word hi and the word lo below it; bits shifted out
    // of lo leave a 1 in its last place, far below the rounding bit.
    uint64_t hi, lo;
    if (d < 64) [[likely]] {
      hi = small >> d;
      lo = (small << 1) << (63 - d);  // small << (64 - d), and 0 for d = 0
    } else {
      hi = 0;
      if (d == 64) {
        lo = small;
      } else if (d < 128) {
        lo = (small >> (d - 64)) | ((small << (128 - d)) != 0 ? 1u : 0u);
      } else {
        lo = 1;
      }
    }
    if (a.neg_ == bneg) {
      const uint64_t sum = big + hi;
      // A carry needs hi != 0, so d < 64 and the last bit of lo is 0.
      const uint64_t carry = sum < hi ? 1u : 0u;
      const uint64_t sig = carry != 0 ? (sum >> 1) | kTop : sum;
      const uint64_t rest = carry != 0 ? (sum << 63) | (lo >> 1) : lo;
      return round(neg, sig, rest, e + static_cast<int64_t>(carry));
    }
    // Subtracting. With equal exponents the second magnitude may be the
    // larger; nothing was shifted out then, so turning the sign is exact.
    if (big < hi) {  // only when d = 0, so no swap was made
      big = hi - big;
      neg = bneg;
    } else {
      big -= hi;
    }
    const uint64_t rlo = uint64_t{0} - lo;
    uint64_t rhi = big - (lo != 0 ? 1u : 0u);
    if (rhi == 0) [[unlikely]] {
      if (rlo == 0) return zero(0);       // x - x is +0 when rounding to nearest
      return round(neg, rlo, 0, e - 64);  // d = 1: one bit, exact
    }
    // Only d <= 1 can cancel more than one leading bit, and then nothing was
    // shifted out, so the jammed sticky bit never moves up to the rounding bit.
    const int lz = std::countl_zero(rhi);
    rhi = (rhi << lz) | ((rlo >> 1) >> (63 - lz));
    return round(neg, rhi, rlo << lz, e - lz);
  }

  static SoftExt mul(SoftExt a, SoftExt b) {
    const uint32_t neg = a.neg_ ^ b.neg_;
    if (a.exp_ == kSpecial || b.exp_ == kSpecial) [[unlikely]] {
      if (is_nan(a) || is_nan(b) || a.is_zero() || b.is_zero()) return special(0, true);
      return special(neg, false);
    }
    if (a.sig_ == 0 || b.sig_ == 0) [[unlikely]]
      return zero(neg);
    const wide::U128 p = wide::mul(a.sig_, b.sig_);  // in [2^126, 2^128)
    const uint64_t top = p.hi >> 63;
    const uint64_t shift = top ^ 1u;  // 1 when the product is below 2^127
    const uint64_t sig = (p.hi << shift) | ((p.lo >> 63) & shift);
    return round(neg, sig, p.lo << shift,
                 static_cast<int64_t>(a.exp_) + b.exp_ + static_cast<int64_t>(top));
  }

  static SoftExt div(SoftExt a, SoftExt b) {
    const uint32_t neg = a.neg_ ^ b.neg_;
    if (a.exp_ == kSpecial || b.exp_ == kSpecial) [[unlikely]] {
      if (is_nan(a) || is_nan(b) || (a.is_inf() && b.is_inf())) return special(0, true);
      return a.is_inf() ? special(neg, false) : zero(neg);
    }
    if (a.sig_ == 0 || b.sig_ == 0) [[unlikely]] {
      if (b.sig_ != 0) return zero(neg);
      return a.sig_ == 0 ? special(0, true) : special(neg, false);
    }
    // Halving and the like: exact, and common enough to skip the division.
    if (b.sig_ == kTop) return round(neg, a.sig_, 0, static_cast<int64_t>(a.exp_) - b.exp_);
    // The dividend is placed so that the quotient has exactly 64 bits; the
    // remainder then tells the rest: below, at or above half a unit (exactly
    // half cannot happen with a divisor of at most 64 bits, but costs nothing).
    const uint64_t below = a.sig_ < b.sig_ ? 1u : 0u;
    const uint64_t hi = below != 0 ? a.sig_ : a.sig_ >> 1;
    const uint64_t lo = below != 0 ? 0 : a.sig_ << 63;
    uint64_t r;
    const uint64_t q = wide::div(hi, lo, b.sig_, &r);
    const uint64_t other = b.sig_ - r;
    const uint64_t rest =
        (static_cast<uint64_t>(r >= other) << 63) | static_cast<uint64_t>(r != 0 && r != other);
    return round(neg, q, rest, static_cast<int64_t>(a.exp_) - b.exp_ - static_cast<int64_t>(below));
  }

  static double to_double(wide::U128 v) {
    return static_cast<double>(v.hi) * 18446744073709551616.0 + static_cast<double>(v.lo);
  }

  static SoftExt root(SoftExt a) {
    if (a.exp_ == kSpecial) return (is_nan(a) || a.neg_ != 0) ? special(0, true) : a;
    if (a.sig_ == 0) return a;
    if (a.neg_ != 0) return special(0, true);
    // a = M * 2^(2k - 126 or 127) with M a 128-bit integer whose square root
    // lies in [2^63, 2^64): the exponent of M's scale must be even.
    wide::U128 m{a.sig_, 0};
    if ((a.exp_ & 1) == 0) m = {a.sig_ >> 1, a.sig_ << 63};
    // A double estimate good to about 2^11 units, one Newton step in double
    // on the exact integer residue (good to a unit), then the last unit
    // settled by squaring. Both double steps are correctly rounded
    // everywhere, and the squaring makes the result exact whatever they give.
    const double est = std::sqrt(static_cast<double>(m.hi)) * 4294967296.0;
    uint64_t q = est >= 18446744073709551616.0 ? ~uint64_t{0} : static_cast<uint64_t>(est);
    if (q < kTop) q = kTop;
    const wide::U128 sq = wide::mul(q, q);
    const double residue = sq < m ? to_double(m - sq) : -to_double(sq - m);
    const double step = residue / (2.0 * static_cast<double>(q));
    if (step >= 0) {
      const auto up = static_cast<uint64_t>(step);
      q = up > ~uint64_t{0} - q ? ~uint64_t{0} : q + up;
    } else {
      const auto down = static_cast<uint64_t>(-step);
      q = q - kTop < down ? kTop : q - down;
    }
    while (m < wide::mul(q, q)) --q;
    while (q != ~uint64_t{0} && !(m < wide::mul(q + 1, q + 1))) ++q;
    // sqrt(M) is above q + 1/2 exactly when M - q^2 > q; it is never equal.
    const wide::U128 left = m - wide::mul(q, q);
    const bool up = left.hi != 0 || left.lo > q;
    return round(0, q, up ? kTop | 1u : left.lo != 0 ? 1u : 0u, a.exp_ >> 1);
  }

  static std::partial_ordering compare(SoftExt a, SoftExt b) {
    if (is_nan(a) || is_nan(b)) return std::partial_ordering::unordered;
    const bool an = a.neg_ != 0 && !a.is_zero();
    const bool bn = b.neg_ != 0 && !b.is_zero();
    if (an != bn) return an ? std::partial_ordering::less : std::partial_ordering::greater;
    if (a.exp_ == b.exp_ && a.sig_ == b.sig_) return std::partial_ordering::equivalent;
    const bool a_smaller = a.exp_ < b.exp_ || (a.exp_ == b.exp_ && a.sig_ < b.sig_);
    return a_smaller != an ? std::partial_ordering::less : std::partial_ordering::greater;
  }
};

}  // namespace levelprof::real
