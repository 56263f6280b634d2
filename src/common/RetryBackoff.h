#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>

namespace varnok {

// The waits between attempts after failures: the first wait, doubled after each failure up to
// a cap, with an optional random share added so that many clients do not retry in step. The
// TCP client, the outbox's drainer and the MQTT sender each keep one.
class RetryBackoff {
public:
    using Duration = std::chrono::milliseconds;

    // Where the random share may take a wait.
    enum class JitterLimit {
        WithinCap, // a wait never passes the cap, its random share included
        PastCap,   // the random share comes on top of the wait, the cap too
    };

    RetryBackoff(Duration first, Duration cap, double jitter = 0.0,
                 JitterLimit limit = JitterLimit::WithinCap)
        : first_(first), cap_(cap), jitter_(jitter), limit_(limit),
          rng_(std::random_device{}()) {}

    // The wait before the next attempt; each call doubles the wait of the call after it.
    Duration NextDelay() {
        const Duration base = std::min(current_ > Duration::zero() ? current_ : first_, cap_);
        current_ = std::min(base * 2, cap_);
        if (jitter_ <= 0.0 || base <= Duration::zero())
            return base;
        std::uniform_real_distribution<double> share(0.0, jitter_);
        const auto extra =
            Duration(static_cast<std::int64_t>(static_cast<double>(base.count()) * share(rng_)));
        return limit_ == JitterLimit::PastCap ? base + extra : std::min(base + extra, cap_);
    }
    // After a success the next failure waits the first wait again.
    void Reset() { current_ = Duration::zero(); }

    // Scales both waits (tests run the same policy in milliseconds).
    void SetDelays(Duration first, Duration cap) {
        first_ = first;
        cap_ = cap;
        Reset();
    }

private:
    Duration first_;
    Duration cap_;
    double jitter_;
    JitterLimit limit_;
    Duration current_{0};
    std::minstd_rand rng_;
};

} // namespace varnok
